#include "platform/win32/Win32SingleInstance.h"

#include "platform/win32/Win32Desktop.h"
#include "platform/windows/WideText.h"

namespace vitrano::platform::win32 {

Win32SingleInstance::~Win32SingleInstance() {
    release();
}

void Win32SingleInstance::release() {
    if (semaphore_)
        CloseHandle(semaphore_);
    semaphore_ = nullptr;
}

bool Win32SingleInstance::claim(const std::string& name) {
    const HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, windows::wide(name).c_str());
    const DWORD error = GetLastError();
    if (semaphore && error != ERROR_ALREADY_EXISTS) {
        semaphore_ = semaphore;
        return true;
    }
    // Denied: an instance started elevated made the name, and its object's default security lets
    // no normal start open it. That is another instance all the same.
    if (!semaphore && error != ERROR_ACCESS_DENIED)
        return true; // no claim possible: go on as the only instance
    if (semaphore)
        CloseHandle(semaphore);
    if (const HWND first = FindWindowW(kWindowClass, windows::wide(caption_).c_str())) {
        DWORD process = 0;
        GetWindowThreadProcessId(first, &process);
        AllowSetForegroundWindow(process); // its window may take the foreground from this start
        PostMessageW(first, comeForwardMessage(), 0, 0);
    }
    return false;
}

} // namespace vitrano::platform::win32
