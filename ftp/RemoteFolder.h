#pragma once

#include <string>

namespace vitrano::ftp {

// Whether a remote folder read from the CRM has a step up to a parent folder: a segment ".."
// between "/" or "\" (Windows servers take both). Servers on Windows also drop trailing dots and
// blanks from names, so any segment of dots and blanks with two dots or more counts as one.
bool climbsToAParentFolder(const std::string& folder);

} // namespace vitrano::ftp
