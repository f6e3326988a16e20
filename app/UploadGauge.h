#pragma once

#include "platform/Desktop.h"

#include <cstdint>

namespace vitrano::app {

// The window's gauge while the archive's bytes go out. Byte counts are 64-bit and the gauge's
// range is 32-bit, so large counts are scaled down by a power of two.
class UploadGauge {
public:
    explicit UploadGauge(platform::Gauge& gauge) : gauge_(gauge) {}

    // Once per upload, before the first byte: the archive's size. The position stays where it was
    // until the first block has gone out; an empty archive shows as complete at once.
    void begin(std::int64_t bytesToSend);
    // After each block: the bytes sent so far.
    void show(std::int64_t bytesSent);

private:
    platform::Gauge& gauge_;
    int scaleShift_ = 0;
};

} // namespace vitrano::app
