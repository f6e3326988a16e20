#include "net/OwnThreadCall.h"
#include "platform/Console.h"
#include "platform/Environment.h"
#include "platform/Process.h"
#include "restore/CommandLine.h"

#include <iostream>

int main(int argc, char** argv) {
    vitrano::platform::useUtf8Console();
    vitrano::platform::noteInterruptions();
    std::vector<std::string> arguments = vitrano::platform::commandLineArguments(argc, argv);
    if (!arguments.empty())
        arguments.erase(arguments.begin());
    const int exitCode = vitrano::restore::runCommandLine(arguments, std::cout, std::cerr,
                                                          vitrano::platform::errorOutputIsTerminal());
    // A CRM call that got no answer in time, or that Ctrl+C left, may still be inside the Firebird
    // client, whose exit handlers would wait for it and then tear its state down under it.
    if (vitrano::net::callsStillRunning() > 0) {
        std::cout.flush();
        vitrano::platform::restoreConsoleCodePage();
        vitrano::platform::endProcessAtOnce(exitCode);
    }
    return exitCode;
}
