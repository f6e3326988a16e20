#pragma once

#include <cstdint>

namespace vitrano::ftp {

// How a transfer that went its whole way ended: the archive reached the server (complete, or
// lacking files that could not be read), or the transfer failed.
enum class TransferEnding { Sent, SentIncomplete, Failed };

// What an upload tells as it goes, in this order; the window shows it.
class UploadProgress {
public:
    virtual ~UploadProgress() = default;
    // Logged in on the FTP server.
    virtual void uploadConnected() = 0;
    // The archive is about to go out.
    virtual void sending() = 0;
    // Before the first byte: the archive's size.
    virtual void bytesToSend(std::int64_t total) = 0;
    // After each block: the bytes sent so far.
    virtual void bytesSent(std::int64_t sent) = 0;
    // The transfer is over; what failed before it (connecting, logging in) is raised instead.
    virtual void transferEnded(TransferEnding ending) = 0;
};

} // namespace vitrano::ftp
