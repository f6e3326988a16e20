#include "platform/Console.h"
#include "platform/Environment.h"
#include "restore/CommandLine.h"

#include <iostream>

int main(int argc, char** argv) {
    vitrano::platform::useUtf8Console();
    vitrano::platform::noteInterruptions();
    std::vector<std::string> arguments = vitrano::platform::commandLineArguments(argc, argv);
    if (!arguments.empty())
        arguments.erase(arguments.begin());
    return vitrano::restore::runCommandLine(arguments, std::cout, std::cerr,
                                            vitrano::platform::errorOutputIsTerminal());
}
