/*
 * Builds a path by joining folder and name with the separator of the platform.
 */
#include "platform/SystemPaths.h"

namespace vitrano::platform {

std::string joinPath(const std::string& folder, const std::string& name) {
    return folder + pathSeparator() + name;
}

} // namespace vitrano::platform
