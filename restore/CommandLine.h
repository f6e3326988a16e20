#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vitrano::restore {

// How the program ends, for the scripts and the support staff that run it.
enum ExitCode : int {
    kDone = 0,
    kDamaged = 1,   // the archive is damaged or incomplete
    kShopsLate = 1, // situacao: a shop has no recent backup on the server
    kRefused = 2,   // bad usage, a request that would put the shop's files at risk, a server out of reach
};

// vitrano-restaurar's commands (verificar, listar, restaurar, baixar, situacao, confiar-servidor,
// --help), arguments without the program's name. Results go to out, steps, faults and refusals to
// err, all in UTF-8; with progressBars (err is a terminal), downloads and restores draw a progress
// bar on err.
int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                   bool progressBars = false);

} // namespace vitrano::restore
