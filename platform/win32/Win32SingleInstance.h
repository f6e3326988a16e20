#pragma once

#include "platform/SingleInstance.h"

#include <windows.h>
#include <string>

namespace vitrano::platform::win32 {

// A named semaphore in the session's namespace of kernel objects, kept open for the life of the
// process (the system deletes it with the process). A later start finds it (or is denied it, when the
// first instance runs elevated and this one does not), asks the first instance's window (found by
// its class and caption) to come forward, and ends.
class Win32SingleInstance final : public SingleInstance {
public:
    explicit Win32SingleInstance(std::string windowCaption) : caption_(std::move(windowCaption)) {}
    ~Win32SingleInstance() override;

    bool claim(const std::string& name) override;
    // Gives the name up before the process ends.
    void release();

private:
    std::string caption_;
    HANDLE semaphore_ = nullptr;
};

} // namespace vitrano::platform::win32
