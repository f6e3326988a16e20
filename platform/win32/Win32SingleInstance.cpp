#include "platform/win32/Win32SingleInstance.h"

#include "platform/win32/Win32Desktop.h"
#include "platform/windows/WideText.h"

namespace vitrano::platform::win32 {

Win32SingleInstance::~Win32SingleInstance() {
    if (semaphore_)
        CloseHandle(semaphore_);
}

bool Win32SingleInstance::claim(const std::string& name) {
    const HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, windows::wide(name).c_str());
    if (!semaphore)
        return true; // no claim possible: go on as the only instance
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
        semaphore_ = semaphore;
        return true;
    }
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
