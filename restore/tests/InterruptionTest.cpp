// Ctrl+C as the POSIX signal it is on Linux; on Windows it is a console control event, which a test
// program cannot send itself, so this program is the Linux build's alone.
#include "platform/Console.h"
#include "restore/CommandLine.h"
#include "restore/tests/ShopBackup.h"
#include "restore/tests/ToolRun.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>

using namespace vitrano::testing;
using vitrano::platform::utf8Path;

namespace {

class Interruption : public ShopBackup {
protected:
    using Run = ToolRun;
    static Run run(const std::vector<std::string>& arguments) { return runTool(arguments); }
};

// Ctrl+C: the restore stops at its first checkpoint, removes what it had begun and says so in
// Portuguese. In a child process, as an interruption, once noted, lasts for the process.
TEST_F(Interruption, IsToldInPortugueseAndLeavesNothing) {
    const std::string archive = utf8Path(backup());
    const std::filesystem::path parent = root / "restauros";
    std::filesystem::create_directory(parent);
    EXPECT_EXIT(
        {
            vitrano::platform::noteInterruptions();
            std::raise(SIGINT);
            const Run result = run({"restaurar", archive, utf8Path(parent / "nova")});
            std::cerr << result.out << result.err;
            std::exit(result.exitCode == 2 && result.out.empty() &&
                              result.err == "\nInterrompido (Ctrl+C): nada foi alterado.\n" &&
                              std::filesystem::is_empty(parent)
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "Interrompido \\(Ctrl\\+C\\): nada foi alterado");
}

} // namespace
