#pragma once

#include "platform/Failure.h"

#include <string>

namespace vitrano::app {

// A failure as the shop reads it, in Portuguese: what failed and what the shop can do, then, apart,
// the words of whoever refused (a component's message as the point of sale's tools show it, the
// server's reply, the system's reason), untranslated.
struct FailureText {
    std::string sentence;
    std::string details; // empty when there are none worth showing
};

FailureText failureText(const platform::Failure& failure);

// Whether the failure opens a message box: those the run already told in its failure notice (a
// failed transfer, no remote folder in the CRM) do not.
bool opensMessageBox(platform::FailureKind kind);

// The whole text of the box: the sentence, the time of the next attempt when one is set, the
// details after a blank line.
std::string messageBoxText(const FailureText& text, const std::string& nextAttempt = {});

} // namespace vitrano::app
