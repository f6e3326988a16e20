#include "platform/Console.h"

#include <unistd.h>

namespace vitrano::platform {

void useUtf8Console() {}

bool errorOutputIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

} // namespace vitrano::platform
