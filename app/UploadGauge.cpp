/*
 * Fits 64-bit byte counts into the gauge's 32-bit range with a single right shift chosen per
 * upload.
 */
#include "app/UploadGauge.h"

#include <algorithm>
#include <limits>

namespace vitrano::app {

void UploadGauge::begin(std::int64_t bytesToSend) {
    scaleShift_ = 0;
    if (bytesToSend <= 0) {
        gauge_.setMaxValue(1);
        gauge_.setProgress(1);
        return;
    }
    // The smallest shift that fits: 5,000,000,000 bytes needs a shift of 2, which gives a maximum
    // of 1,250,000,000.
    while ((bytesToSend >> scaleShift_) > std::numeric_limits<std::int32_t>::max())
        ++scaleShift_;
    gauge_.setMaxValue(static_cast<std::int32_t>(bytesToSend >> scaleShift_));
}

void UploadGauge::show(std::int64_t bytesSent) {
    gauge_.setProgress(static_cast<std::int32_t>(std::max<std::int64_t>(bytesSent, 0) >> scaleShift_));
}

} // namespace vitrano::app
