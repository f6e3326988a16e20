/*
 * Draws one progress line with carriage returns, redrawing only when the shown percent or tenth of
 * a megabyte changes. finish ends the line, and the destructor calls it so the next output starts
 * clean.
 */
#include "restore/TerminalProgress.h"

#include <algorithm>
#include <cstdio>

namespace vitrano::restore {
namespace {

constexpr int kBarWidth = 30;

} // namespace

// Uses decimal megabytes (1e6 bytes) with a comma: 52,300,000 bytes gives "52,3 MB".
std::string megabytesText(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    std::string shown = text;
    std::replace(shown.begin(), shown.end(), '.', ',');
    return shown;
}

TerminalProgress::TerminalProgress(std::ostream& out, bool terminal, std::string label)
    : out_(out), terminal_(terminal), label_(std::move(label)) {}

TerminalProgress::~TerminalProgress() {
    finish();
}

void TerminalProgress::update(std::uint64_t done, std::int64_t total) {
    if (!terminal_)
        return;
    if (total < 0) {
        // One tenth of a megabyte is 100,000 bytes, so an unknown total redraws at most once per
        // 100 kB.
        const int tenths = static_cast<int>(done / 100'000);
        if (tenths == lastShown_)
            return;
        lastShown_ = tenths;
        out_ << '\r' << label_ << "  " << megabytesText(done) << std::flush;
        drawn_ = true;
        return;
    }
    // A total of 0 counts as 1, and done is capped at the total, so percent stays between 0 and
    // 100.
    const std::uint64_t whole = std::max<std::uint64_t>(static_cast<std::uint64_t>(total), 1);
    const int percent = static_cast<int>(std::min<std::uint64_t>(done, whole) * 100 / whole);
    if (percent == lastShown_)
        return;
    lastShown_ = percent;
    // At 50%, 15 of the 30 cells are '#'.
    const int filled = percent * kBarWidth / 100;
    char percentText[16];
    std::snprintf(percentText, sizeof percentText, "%3d%%", percent);
    out_ << '\r' << label_ << "  [" << std::string(static_cast<std::size_t>(filled), '#')
         << std::string(static_cast<std::size_t>(kBarWidth - filled), '-') << "] " << percentText << "  "
         << megabytesText(done) << " de " << megabytesText(static_cast<std::uint64_t>(total)) << std::flush;
    drawn_ = true;
}

void TerminalProgress::finish() {
    if (drawn_)
        out_ << '\n' << std::flush;
    drawn_ = false;
    // Resetting lastShown_ makes the next update after finish draw again.
    lastShown_ = -1;
}

} // namespace vitrano::restore
