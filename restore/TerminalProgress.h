#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace vitrano::restore {

// A progress bar on one line of a terminal, redrawn in place as the work goes on:
// "Baixando  [##########----------]  50%  26,0 de 52,0 MB". Drawn only when the output is a
// terminal; a file or pipe gets nothing from it.
class TerminalProgress {
public:
    TerminalProgress(std::ostream& out, bool terminal, std::string label);
    ~TerminalProgress();
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    // done of total bytes; a total below zero is unknown, and only the bytes are shown.
    void update(std::uint64_t done, std::int64_t total);
    // Ends the bar's line, so that what follows starts on a line of its own.
    void finish();

private:
    std::ostream& out_;
    bool terminal_;
    std::string label_;
    int lastShown_ = -1; // the percent or the tenths of megabytes last drawn: redrawn only on a change
    bool drawn_ = false;
};

// Bytes as the shops' people read them: "52,3 MB".
std::string megabytesText(std::uint64_t bytes);

} // namespace vitrano::restore
