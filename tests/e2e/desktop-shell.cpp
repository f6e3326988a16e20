// desktop-shell: stands in for Explorer as the desktop's shell window, which Wine has none of, so
// that the installer finds a signed-in user's shell to start the agent as, as it does on Windows.
// Prints "shell ready" once its window is the shell window; ends when its input is closed.
#include <windows.h>
#include <cstdio>

// Exported by user32 and called by Explorer, but in no header of MinGW's.
extern "C" __declspec(dllimport) BOOL WINAPI SetShellWindow(HWND window);

namespace {

DWORD WINAPI endAtEndOfInput(void* loopThread) {
    char buffer[256];
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    }
    PostThreadMessageW(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(loopThread)), WM_QUIT, 0, 0);
    return 0;
}

} // namespace

int main() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.lpszClassName = L"Progman";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, L"Progman", L"Program Manager", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  nullptr, nullptr);
    if (!window || !SetShellWindow(window) || GetShellWindow() != window) {
        std::fprintf(stderr, "desktop-shell: could not become the shell window (error %lu)\n",
                     GetLastError());
        return 1;
    }
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE); // the thread's queue, before anyone posts to it
    CloseHandle(CreateThread(nullptr, 0, endAtEndOfInput,
                             reinterpret_cast<void*>(static_cast<UINT_PTR>(GetCurrentThreadId())), 0,
                             nullptr));
    std::printf("shell ready\n");
    std::fflush(stdout);
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
