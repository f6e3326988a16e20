#pragma once

#include <functional>
#include <string>

namespace vitrano::platform {

// One running instance per user session. The first instance claims the name for the life
// of its process (a crash releases it); a later start finds it claimed, asks the first
// instance to come forward, and ends.
class SingleInstance {
public:
    virtual ~SingleInstance() = default;
    // True for the first instance, and also when the claim cannot be made at all (the
    // start goes on as if this were the only instance). False when another instance runs, also one
    // with more rights than this start (elevated) whose claim it may not open; that instance's
    // onAnotherStart has then been asked to run.
    virtual bool claim(const std::string& name) = 0;

    // Runs in the first instance, from the event loop, when a later start asks for it.
    std::function<void()> onAnotherStart;
};

} // namespace vitrano::platform
