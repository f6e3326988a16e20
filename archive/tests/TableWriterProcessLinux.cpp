/*
 * Starts the writer with posix_spawn under the caller's environment, keeps the pid in process_,
 * and later reaps it with a blocking waitpid.
 */
#include "archive/tests/TableWriterProcess.h"

#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace vitrano::testing {

void TableWriterProcess::start(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings held by args, so args must outlive the posix_spawn call, and
    // the list must end with a null pointer.
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + program);
    process_ = child;
}

bool TableWriterProcess::waitForExit() {
    int status = 0;
    // This is true only when waitpid reaped this child and the child exited normally with code 0;
    // a signal or a nonzero code gives false.
    return waitpid(static_cast<pid_t>(process_), &status, 0) == process_ && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

} // namespace vitrano::testing
