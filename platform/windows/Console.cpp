#include "platform/Console.h"

#include <windows.h>

namespace vitrano::platform {

void useUtf8Console() {
    SetConsoleOutputCP(CP_UTF8);
}

bool errorOutputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

} // namespace vitrano::platform
