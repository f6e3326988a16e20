#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vitrano::restore {

// How the program ends, for the scripts and the support staff that run it.
enum ExitCode : int {
    kDone = 0,
    kDamaged = 1, // the archive is damaged or incomplete
    kRefused = 2, // bad usage, or a request that would put the shop's files at risk
};

// vitrano-restaurar's commands (verificar, listar, restaurar, --help), arguments without the
// program's name. Results go to out, faults and refusals to err, both in UTF-8.
int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

} // namespace vitrano::restore
