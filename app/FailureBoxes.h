#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace vitrano::app {

// Which failures open a message box on a computer that nobody may be watching: none while a box
// is open, and the text last shown again only after a success in between or an hour later. Every
// failure is logged whatever this decides.
class FailureBoxes {
public:
    using Minutes = std::chrono::minutes;
    static constexpr Minutes kRepeatAfter{60};

    bool shouldOpen(const std::string& text, Minutes now) const {
        if (open_)
            return false;
        return !shown_ || shown_->text != text || now - shown_->at >= kRepeatAfter;
    }
    void opened(const std::string& text, Minutes now) {
        open_ = true;
        shown_ = Shown{text, now};
    }
    void closed() { open_ = false; }
    void succeeded() { shown_.reset(); }

private:
    struct Shown {
        std::string text;
        Minutes at;
    };
    bool open_ = false;
    std::optional<Shown> shown_;
};

} // namespace vitrano::app
