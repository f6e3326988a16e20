#pragma once

#include <stdexcept>
#include <string>

namespace vitrano::platform {

// A failure that ends the handler it is raised in and reaches the default failure display.
// Messages of data-access pieces carry the component's name and ": " in front ("Table1: ...").
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The silent abort: unwinds like a failure, but the failure display shows nothing.
// Raised at the agent's event points once the user has chosen to end the program.
class SilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

// The text the failure display shows: the message, with a full stop appended when its last
// character sorts after ".".
std::string failureDisplayText(const std::string& message);

} // namespace vitrano::platform
