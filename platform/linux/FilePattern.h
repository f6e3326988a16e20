#pragma once

#include <string_view>

namespace vitrano::platform {

// The name matching of the Windows file search: '*' stands for any run of characters, '?' for
// exactly one; letters match in either case (ASCII).
bool matchesFilePattern(std::string_view name, std::string_view pattern);

} // namespace vitrano::platform
