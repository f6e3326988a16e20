#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace vitrano::app {

// Which failures reach the log: one that comes back at every check (a damaged store table would
// write some 1,200 lines an hour) is logged when it first shows, then once an hour with how often
// it came meanwhile. Another failure, or a success in between, starts afresh.
class RepeatedFailureLog {
public:
    using Minutes = std::chrono::minutes;
    static constexpr Minutes kRepeatAfter{60};

    // The line to log for this failure now; none for a repeat logged less than an hour ago.
    std::optional<std::string> line(const std::string& text, Minutes now) {
        if (!last_ || last_->text != text) {
            last_ = Last{text, now, 0};
            return text;
        }
        if (now - last_->loggedAt < kRepeatAfter) {
            ++last_->repeats;
            return std::nullopt;
        }
        const int repeats = last_->repeats + 1;
        last_ = Last{text, now, 0};
        return text + " (" + std::to_string(repeats) + " times since it was last logged)";
    }
    void succeeded() { last_.reset(); }

private:
    struct Last {
        std::string text;
        Minutes loggedAt;
        int repeats = 0;
    };
    std::optional<Last> last_;
};

} // namespace vitrano::app
