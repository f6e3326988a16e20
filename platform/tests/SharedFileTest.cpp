/*
 * Checks that SharedFile opens an existing file for reading or for writing and creates one with
 * Replace, and that each refusal throws platform::Failure. The failure's text must start with a
 * fixed message that quotes the path. Only that prefix is compared, so a reason from the system
 * may follow it.
 */
#include "platform/SharedFile.h"

#include "platform/FileSystem.h"
#include "tests/support/SandboxRoot.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace platform = vitrano::platform;
using Access = platform::SharedFile::Access;

using SharedFileOpening = vitrano::testing::SandboxRoot;

TEST_F(SharedFileOpening, RefusesWhatItCannotOpenWithTheSameTextsOnBothSystems) {
    // Gives the two opening cases a real file; Novo.ADT does not exist yet and must be made by
    // Replace.
    std::ofstream(data / "Vendas.ADT") << "rows";
    struct Case {
        std::string path;
        Access access;
        std::string failure; // empty: it opens
    };
    // The expected texts embed these same strings, so each message must quote the path exactly as
    // it was passed in.
    const std::string folder = platform::utf8Path(data), missing = platform::utf8Path(data / "Falta.ADT");
    const std::string inMissingFolder = platform::utf8Path(data / "nenhuma" / "Novo.ADT");
    for (const Case& c :
         {Case{platform::utf8Path(data / "Vendas.ADT"), Access::ReadOnly, ""},
          Case{platform::utf8Path(data / "Vendas.ADT"), Access::ReadWrite, ""},
          Case{platform::utf8Path(data / "Novo.ADT"), Access::Replace, ""},
          Case{missing, Access::ReadOnly, "Error 7041: the file '" + missing + "' was not found"},
          Case{missing, Access::ReadWrite, "Error 7041: the file '" + missing + "' was not found"},
          Case{inMissingFolder, Access::Replace,
               "Error 7008: the file '" + inMissingFolder + "' cannot be created: "},
          Case{folder, Access::ReadOnly, "Error 7008: '" + folder + "' is not a regular file"}}) {
        SCOPED_TRACE(c.path);
        try {
            platform::SharedFile file(c.path, c.access);
            EXPECT_EQ(c.failure, "") << "opened";
        } catch (const platform::Failure& failure) {
            // An unexpected failure stops the test here and shows the text that was thrown.
            ASSERT_NE(c.failure, "") << failure.what();
            // The system's reason follows the texts both systems share.
            EXPECT_EQ(std::string(failure.what()).substr(0, c.failure.size()), c.failure);
        }
    }
}
