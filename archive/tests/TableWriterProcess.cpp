/*
 * Runs the table writer program as a child process and talks to it only through two files beside
 * the table. The constructor waits for the ready file the writer makes once the table is open, and
 * stop() makes the stop file the writer polls, then waits for the child to exit. running_ lets
 * stop() act only once, so the destructor does nothing after an explicit stop().
 */
#include "archive/tests/TableWriterProcess.h"

#include "platform/FileSystem.h"
#include "platform/SystemPaths.h"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace vitrano::testing {

// Wine takes a few seconds to start a program on a busy machine.
constexpr std::chrono::seconds kStartLimit{30};

TableWriterProcess::TableWriterProcess(const std::filesystem::path& table, std::uint32_t records,
                                       const std::string& pace)
    : readyFile_(table.string() + ".ready"), stopFile_(table.string() + ".stop") {
    // Leftover files from an earlier run would end the wait below at once or stop the new writer
    // as soon as it starts.
    std::filesystem::remove(readyFile_);
    std::filesystem::remove(stopFile_);
    start(platform::joinPath(platform::executableFolder(), VITRANO_TABLE_WRITER),
          {platform::utf8Path(table), std::to_string(records), platform::utf8Path(readyFile_),
           platform::utf8Path(stopFile_), pace});
    // This is set before the wait, so the timeout's stop() below still signals and reaps the
    // child.
    running_ = true;
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (!std::filesystem::exists(readyFile_)) {
        if (std::chrono::steady_clock::now() > deadline) {
            stop();
            throw std::runtime_error("the table writer did not open " + platform::utf8Path(table));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TableWriterProcess::~TableWriterProcess() {
    stop();
}

bool TableWriterProcess::stop() {
    if (!running_)
        return false;
    std::ofstream(stopFile_) << "stop";
    running_ = false;
    return waitForExit();
}

} // namespace vitrano::testing
