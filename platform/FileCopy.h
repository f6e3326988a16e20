#pragma once

#include <string>

namespace vitrano::platform {

// Copies source to target, replacing an existing target; the copy keeps the source's
// modification time, as the Windows file copy does. Throws Failure with the reason
// (the system's own words, such as "No space left on device") when the copy fails; a copy cut
// short is removed, so that target never holds a truncated source.
void copyFileReplacing(const std::string& source, const std::string& target);

} // namespace vitrano::platform
