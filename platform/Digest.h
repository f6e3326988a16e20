#pragma once

#include <cstdint>
#include <string>

// Digests of a file's content, to tell whether two copies of an archive are the same file.
namespace vitrano::platform {

// The SHA-256 of the file's bytes, in lower-case hex (64 characters), from the system's own
// implementation. Raises platform::Failure when the file cannot be read.
std::string sha256HexOfFile(const std::string& path);

// The CRC-32 of the file's bytes (as zip and FTP servers' XCRC compute it). Raises platform::Failure
// when the file cannot be read.
std::uint32_t crc32OfFile(const std::string& path);

} // namespace vitrano::platform
