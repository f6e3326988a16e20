#pragma once

#include "platform/Desktop.h"

#include <cstdint>

namespace vitrano::ftp {

// The FTP client's progress handlers: they move the window's gauge while the archive's bytes
// go out and let the event loop run once per block. Byte counts are 64-bit and the gauge's
// range is 32-bit, so large counts are scaled down by a power of two.
class UploadGauge {
public:
    UploadGauge(platform::Gauge& gauge, platform::EventLoop& eventLoop);

    // Once per upload, before the first byte: the archive's size. The position stays where
    // it was until the first block has gone out; an empty archive shows as complete at once.
    void IdFTP1WorkBegin(std::int64_t workCountMax);
    // After each block: the bytes sent so far. Throws platform::SilentAbort when the program
    // is ending.
    void IdFTP1Work(std::int64_t workCount);

private:
    platform::Gauge& gauge_;
    platform::EventLoop& eventLoop_;
    int scaleShift_ = 0;
};

} // namespace vitrano::ftp
