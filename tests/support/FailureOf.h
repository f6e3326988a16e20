#pragma once

#include "platform/Failure.h"

#include <functional>
#include <string>

namespace vitrano::testing {

// The message of the failure the action raises; "no failure" when it raises none.
inline std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const platform::Failure& failure) {
        return failure.what();
    }
    return "no failure";
}

} // namespace vitrano::testing
