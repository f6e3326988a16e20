#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The writer program (TableWriter.cpp) run as a process of its own beside the test, as the point of
// sale runs beside the agent: it holds the table open from the constructor's return until stop().
namespace vitrano::testing {

class TableWriterProcess {
public:
    // pace: the writer's pause between batches in microseconds, or "hold" to keep the table open
    // without writing.
    TableWriterProcess(const std::filesystem::path& table, std::uint32_t records, const std::string& pace);
    ~TableWriterProcess();
    TableWriterProcess(const TableWriterProcess&) = delete;
    TableWriterProcess& operator=(const TableWriterProcess&) = delete;

    // Ends the writer and waits for it; true when it ended without fault.
    bool stop();

private:
    void start(const std::string& program, const std::vector<std::string>& arguments);
    bool waitForExit(); // true for exit code 0

    std::filesystem::path readyFile_, stopFile_;
    std::intptr_t process_ = 0; // the process id (Linux) or handle (Windows)
    bool running_ = false;
};

} // namespace vitrano::testing
