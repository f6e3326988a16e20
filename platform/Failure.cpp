/*
 * Gives failures their higher-level kind while keeping their facts, turns any exception into a
 * Failure, and shapes the text the failure display shows.
 */
#include "platform/Failure.h"

#include "platform/Text.h"

namespace vitrano::platform {

Failure Failure::classifiedAs(FailureKind kind) const {
    if (kind_ != FailureKind::Unexpected)
        return *this;
    return Failure(kind, what(), facts_);
}

Failure Failure::as(FailureKind kind, const std::string& logText, const std::string& subject) const {
    FailureFacts facts = facts_;
    facts.subject = subject;
    return Failure(kind, logText, std::move(facts));
}

Failure asFailure(const std::exception& raised) {
    if (const auto* failure = dynamic_cast<const Failure*>(&raised))
        return *failure;
    return Failure(FailureKind::Unexpected, raised.what());
}

std::string failureDisplayText(const std::string& message) {
    // Example: "Disk full" ends in 'l', which sorts after '.', so it becomes "Disk full.";
    // "Failed!" ends in '!', which sorts before '.', so it stays as it is.
    if (!message.empty() && lastCodePoint(message) > U'.')
        return message + ".";
    return message;
}

} // namespace vitrano::platform
