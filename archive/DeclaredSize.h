#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace vitrano::archive {

// How many of a table file's first bytes its header takes.
inline constexpr std::size_t kTableHeaderBytes = 400;

// The file size that a table's own header declares, from its first kTableHeaderBytes bytes (fewer
// when the file is shorter); none when they are no such header. The engine opens a table only when
// its size is exactly this, so a copy of a table being written is sound only when it matches.
// Given by the layer that knows the table format, so that the archives need not.
using DeclaredSize = std::function<std::optional<std::uint64_t>(std::string_view header)>;

// Where a table header keeps its record count: 32 bits, little-endian. The size the header declares
// grows with it by one record length per record, so that a copy whose header counted records not yet
// written can be mended by lowering the count, without knowing more of the format.
inline constexpr std::size_t kTableRecordCountAt = 24;

} // namespace vitrano::archive
