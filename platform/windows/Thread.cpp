#include "platform/Thread.h"

#include <windows.h>

namespace vitrano::platform {

void enterBackgroundPriority() {
    // Background mode lowers the thread's processor, disk and memory priority at once.
    SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);
}

} // namespace vitrano::platform
