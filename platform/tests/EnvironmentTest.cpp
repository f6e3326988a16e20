/*
 * Checks that splitPathList splits on the platform's path-list separator, keeps the folders in
 * order and drops the empty entries left by leading, trailing or doubled separators, while keeping
 * spaces and non-ASCII names as they are.
 */
#include "platform/Environment.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace platform = vitrano::platform;

TEST(Environment, SplitPathListKeepsTheFoldersInOrderWithoutEmptyEntries) {
    const std::string s(1, platform::pathListSeparator());
    struct Case {
        std::string list;
        std::vector<std::string> folders;
    };
    // s is built from pathListSeparator, so the cases hold whichever separator the platform uses.
    // A lone space counts as a folder, not as an empty entry.
    for (const Case& c : {Case{"", {}}, Case{s, {}}, Case{s + s, {}}, Case{"bin", {"bin"}},
                          Case{"bin" + s + "tools", {"bin", "tools"}},
                          Case{s + "bin" + s + s + "tools" + s, {"bin", "tools"}},
                          Case{"Arquivos de programas" + s + " ", {"Arquivos de programas", " "}},
                          Case{"Cotação" + s + "São Paulo", {"Cotação", "São Paulo"}}}) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(platform::splitPathList(c.list), c.folders);
    }
}
