#pragma once

#include "archive/DeclaredSize.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace vitrano::archive {

struct TableCopyLimits {
    int tries = 5;
    std::chrono::milliseconds pause{200}; // between tries: lets the point of sale finish what it writes
};

struct TableCopy {
    std::uint64_t bytes = 0;  // the copy's size
    bool cutToHeader = false; // the table never settled: the last copy was cut to what its header counts
    int tries = 0;
};

// Copies a table file (or its index or memo file) that the point of sale may be writing meanwhile to
// target, replacing it, so that the engine can open the copy: the source is read in large blocks
// through a shared open, and the copy counts only once the source kept its size and last-write time
// through it and, for a table, the copy has the size its own header declares. A table that changes
// through every try gets its last copy cut to what its header counts (TableCopy::cutToHeader). The
// copy keeps the source's last-write time. Throws platform::Failure naming both files and the reason
// when the source cannot be read or the copy cannot be written; a copy cut short is removed.
// Touches no desktop: it runs on a worker thread.
TableCopy copySettledTable(const std::string& source, const std::string& target,
                           const DeclaredSize& declaredSize, TableCopyLimits limits = {});

} // namespace vitrano::archive
