#pragma once

#include "platform/Environment.h"
#include "platform/FileSystem.h"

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
               ("vitrano-test-" + std::to_string(vitrano::platform::currentProcessId()) + "-" + testName);
        std::filesystem::remove_all(root);
        data = root / "Loja";
        staging = root / "Backup";
        std::filesystem::create_directories(data);
        std::filesystem::create_directories(staging);
        vitrano::platform::setEnvironmentVariable("VITRANO_ROOT", vitrano::platform::utf8Path(root));
    }
    ~SandboxRoot() override {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
        vitrano::platform::unsetEnvironmentVariable("VITRANO_ROOT");
    }

    std::filesystem::path root, data, staging;
};

} // namespace vitrano::testing
