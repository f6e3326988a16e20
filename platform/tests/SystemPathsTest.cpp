/*
 * Pins down two path helpers. joinPath always puts one separator between its parts and does not
 * trim any the first part already ends with. withoutTrailingSeparators strips every ending
 * separator except a lone root.
 */
#include "platform/SystemPaths.h"

#include <gtest/gtest.h>

namespace platform = vitrano::platform;

TEST(SystemPaths, JoinPathAddsExactlyOneSeparator) {
    EXPECT_EQ(platform::joinPath("/data", "CadLojas.adt"), "/data/CadLojas.adt");
    EXPECT_EQ(platform::joinPath("/data/", "CadLojas.adt"), "/data//CadLojas.adt");
}

TEST(SystemPaths, AFolderLosesTheSeparatorsThatEndItButTheRootKeepsItsOwn) {
    EXPECT_EQ(platform::withoutTrailingSeparators("/tmp/sandbox//"), "/tmp/sandbox");
    EXPECT_EQ(platform::withoutTrailingSeparators("/tmp/sandbox"), "/tmp/sandbox");
    EXPECT_EQ(platform::withoutTrailingSeparators("/"), "/");
}
