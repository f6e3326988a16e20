#pragma once

#include <algorithm>
#include <cstdint>

namespace vitrano::platform {

// What a gauge shows, kept alike by both desktops: a position in 0..maximum, clamped when set
// outside it, and lowered with a maximum lowered below it.
class GaugeRange {
public:
    void setMaximum(std::int32_t maximum) {
        maximum_ = std::max<std::int32_t>(maximum, 0);
        position_ = std::min(position_, maximum_);
    }
    void setPosition(std::int32_t position) { position_ = std::clamp<std::int32_t>(position, 0, maximum_); }
    std::int32_t maximum() const { return maximum_; }
    std::int32_t position() const { return position_; }
    // The filled share in 0..1; an empty range shows none filled rather than dividing by zero.
    double fraction() const { return maximum_ > 0 ? static_cast<double>(position_) / maximum_ : 0.0; }
    // The percentage shown, rounded down so that 100 % means done.
    int percent() const { return static_cast<int>(fraction() * 100); }

private:
    std::int32_t maximum_ = 100;
    std::int32_t position_ = 0;
};

} // namespace vitrano::platform
