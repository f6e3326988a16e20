// The progress bar of downloads and restores, as a terminal receives it.
#include "restore/TerminalProgress.h"

#include <gtest/gtest.h>
#include <sstream>

using vitrano::restore::TerminalProgress;

TEST(TerminalProgress, RedrawsItsLineOnEachNewPercentAndEndsIt) {
    std::ostringstream out;
    {
        TerminalProgress bar(out, true, "Baixando");
        bar.update(0, 52'000'000);
        bar.update(100, 52'000'000); // still 0 %: nothing new to draw
        bar.update(26'000'000, 52'000'000);
        bar.update(52'000'000, 52'000'000);
    }
    // Each redraw begins with "\r" to overwrite the line, and leaving the scope ends it with "\n";
    // 26,000,000 of 52,000,000 bytes is 50%, filling 15 of the 30 cells, with sizes in millions of
    // bytes and a decimal comma.
    EXPECT_EQ(out.str(), "\rBaixando  [------------------------------]   0%  0,0 MB de 52,0 MB"
                         "\rBaixando  [###############---------------]  50%  26,0 MB de 52,0 MB"
                         "\rBaixando  [##############################] 100%  52,0 MB de 52,0 MB\n");
}

TEST(TerminalProgress, ShowsTheBytesAloneWhenTheTotalIsUnknownOrNothing) {
    std::ostringstream unknown, empty;
    // A negative total drops the bar: 1,260,000 bytes shows as "1,3 MB", and destroying the
    // temporary ends the line.
    TerminalProgress(unknown, true, "Baixando").update(1'260'000, -1);
    // A zero total still draws the bar, at 0%.
    TerminalProgress(empty, true, "Restaurando").update(0, 0);
    EXPECT_EQ(unknown.str(), "\rBaixando  1,3 MB\n");
    EXPECT_EQ(empty.str(), "\rRestaurando  [------------------------------]   0%  0,0 MB de 0,0 MB\n");
}

TEST(TerminalProgress, DrawsNothingIntoAFileOrPipe) {
    std::ostringstream out;
    // With the second argument false, neither update nor finish writes anything, not even the
    // closing newline.
    TerminalProgress bar(out, false, "Baixando");
    bar.update(10, 20);
    bar.finish();
    EXPECT_EQ(out.str(), "");
}
