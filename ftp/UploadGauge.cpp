/*
 * Maps the FTP client's 64-bit byte counts onto the gauge's 32-bit range. IdFTP1WorkBegin picks a
 * right shift once per upload and sets the maximum. Each IdFTP1Work shifts its count the same way
 * and pumps the event loop.
 */
#include "ftp/UploadGauge.h"

#include <algorithm>
#include <limits>

namespace vitrano::ftp {

UploadGauge::UploadGauge(platform::Gauge& gauge, platform::EventLoop& eventLoop)
    : gauge_(gauge), eventLoop_(eventLoop) {}

void UploadGauge::IdFTP1WorkBegin(std::int64_t workCountMax) {
    if (workCountMax <= 0) {
        scaleShift_ = 0;
        gauge_.setMaxValue(1);
        gauge_.setProgress(1);
        return;
    }
    scaleShift_ = 0;
    // For example, 5,000,000,000 bytes needs a shift of 2, giving 1,250,000,000, which is within
    // the int32 maximum.
    while ((workCountMax >> scaleShift_) > std::numeric_limits<std::int32_t>::max())
        ++scaleShift_;
    gauge_.setMaxValue(static_cast<std::int32_t>(workCountMax >> scaleShift_));
}

void UploadGauge::IdFTP1Work(std::int64_t workCount) {
    // Negative counts are clamped to 0 before the shift.
    gauge_.setProgress(static_cast<std::int32_t>(std::max<std::int64_t>(workCount, 0) >> scaleShift_));
    eventLoop_.processMessages();
}

} // namespace vitrano::ftp
