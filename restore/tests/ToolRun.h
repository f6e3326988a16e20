#pragma once

#include "restore/CommandLine.h"

#include <sstream>
#include <string>
#include <vector>

namespace vitrano::testing {

// vitrano-restaurar's command line run in the test's own process, with what it wrote.
struct ToolRun {
    int exitCode;
    std::string out, err;
};

inline ToolRun runTool(const std::vector<std::string>& arguments) {
    std::ostringstream out, err;
    const int code = restore::runCommandLine(arguments, out, err);
    return {code, out.str(), err.str()};
}

} // namespace vitrano::testing
