#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace spdlog {
class logger;
}

namespace vitrano::app {

// What the agent did, for support staff who look days later: every line goes to standard error and
// to a log file, rotated by size (1 MiB, five older files kept; see LogFileSink), in UTF-8, each with
// its time stamp. A file that cannot be written is tried again a minute later; writing never fails
// the caller.
class AgentLog {
public:
    static constexpr std::size_t kFileLimit = 1024 * 1024;
    static constexpr std::size_t kOlderFiles = 5;

    explicit AgentLog(std::string filePath);
    ~AgentLog();
    AgentLog(const AgentLog&) = delete;
    AgentLog& operator=(const AgentLog&) = delete;

    // One line: "kind: text" ("status: Compactando tabelas *.ADT...").
    void write(const std::string& kind, const std::string& text);

private:
    void openFile();

    std::string filePath_;
    std::shared_ptr<spdlog::logger> logger_;
    bool fileOpen_ = false;
    std::chrono::steady_clock::time_point nextAttempt_{};
};

} // namespace vitrano::app
