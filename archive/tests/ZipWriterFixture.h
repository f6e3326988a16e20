#pragma once

#include "archive/ZipWriter.h"
#include "platform/Failure.h"
#include "tests/support/SandboxRoot.h"
#include "tests/support/SystemAids.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vitrano::testing {

// A sandbox with a data folder to put files in and one archive in the staging folder to add them to.
class ZipWriterFixture : public SandboxRoot {
protected:
    std::filesystem::path archive() const { return staging / "Teste.zip"; }
    std::string put(const std::string& name, const std::string& content) {
        writeFile(data / name, content);
        return (data / name).string();
    }
    // The message of the failure add() raised; empty when it succeeded.
    std::string addFailure(const std::vector<std::string>& files,
                           const archive::ZipWriter& writer = archive::ZipWriter()) {
        try {
            writer.add(archive().string(), files);
        } catch (const platform::Failure& failure) {
            return failure.what();
        }
        return {};
    }
    // A previous archive with one entry, and its bytes.
    std::string previousArchive() {
        EXPECT_EQ(addFailure({put("Antigo.ADT", tableContent(5000))}), "");
        std::filesystem::remove(data / "Antigo.ADT");
        return readFile(archive());
    }
};

} // namespace vitrano::testing
