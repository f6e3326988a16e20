#pragma once

#include "archive/DeclaredSize.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace vitrano::archive {

// A file as a whole, so that a checked archive can be recognised inside the archive that holds it.
struct CheckedFile {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

// Reads every entry of a written archive back before anything uses it: all its bytes, against
// the size and CRC the entry was written with; a table entry (".ADT") also against the size its
// own header declares, so that a torn table never passes; and each entry named in `nested`
// against that file (an inner archive checked before). Returns the archive file's own size and
// CRC. Throws platform::Failure naming the archive, the entry at fault and what is wrong with it.
// onProgress runs every few tens of milliseconds, so that the event loop can run; what it throws
// passes through.
CheckedFile checkArchive(const std::string& path, const DeclaredSize& declaredSize,
                         const std::map<std::string, CheckedFile>& nested,
                         const std::function<void()>& onProgress);

} // namespace vitrano::archive
