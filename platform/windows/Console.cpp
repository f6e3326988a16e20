#include "platform/Console.h"

#include <windows.h>

namespace vitrano::platform {

void useUtf8Console() {
    SetConsoleOutputCP(CP_UTF8);
}

} // namespace vitrano::platform
