#pragma once

#include "platform/Failure.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// The log texts of failures, in their order.
inline std::vector<std::string> textsOf(const std::vector<platform::Failure>& failures) {
    std::vector<std::string> texts;
    for (const platform::Failure& failure : failures)
        texts.emplace_back(failure.what());
    return texts;
}

inline std::optional<std::string> textOf(const std::optional<platform::Failure>& failure) {
    if (!failure)
        return std::nullopt;
    return std::string(failure->what());
}

} // namespace vitrano::testing
