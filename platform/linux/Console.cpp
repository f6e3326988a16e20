#include "platform/Console.h"

namespace vitrano::platform {

void useUtf8Console() {}

} // namespace vitrano::platform
