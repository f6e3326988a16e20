#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace vitrano::testing {

// An installation root of the test's own (VITRANO_ROOT) with a data folder "Loja" and the
// staging folder "Backup", removed afterwards.
class SandboxRoot : public ::testing::Test {
protected:
    SandboxRoot() {
        std::string testName = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(testName.begin(), testName.end(), '/', '_'); // parameterised names hold "/"
        root = std::filesystem::temp_directory_path() /
               ("vitrano-test-" + std::to_string(getpid()) + "-" + testName);
        std::filesystem::remove_all(root);
        data = root / "Loja";
        staging = root / "Backup";
        std::filesystem::create_directories(data);
        std::filesystem::create_directories(staging);
        setenv("VITRANO_ROOT", root.c_str(), 1);
    }
    ~SandboxRoot() override {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
        unsetenv("VITRANO_ROOT");
    }

    std::filesystem::path root, data, staging;
};

} // namespace vitrano::testing
