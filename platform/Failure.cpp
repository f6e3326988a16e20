#include "platform/Failure.h"

#include "platform/Text.h"

namespace vitrano::platform {

std::string failureDisplayText(const std::string& message) {
    if (!message.empty() && lastCodePoint(message) > U'.')
        return message + ".";
    return message;
}

} // namespace vitrano::platform
