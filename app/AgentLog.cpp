/*
 * Sets up the agent's logger with a standard error sink from the start, and adds the rotating file
 * sink once the file can be opened. While the file stays closed, write tries to open it again at
 * most once per retry interval. Until then, lines go only to standard error.
 */
#include "app/AgentLog.h"

#include "app/LogFileSink.h"
#include "platform/FileSystem.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace vitrano::app {
namespace {

constexpr char kPattern[] = "%Y-%m-%d %H:%M:%S %v";
constexpr std::chrono::minutes kRetryAfter{1};

} // namespace

AgentLog::AgentLog(std::string filePath)
    : filePath_(std::move(filePath)),
      logger_(std::make_shared<spdlog::logger>("agent", std::make_shared<spdlog::sinks::stderr_sink_mt>())) {
    logger_->set_pattern(kPattern);
    logger_->flush_on(spdlog::level::info); // a line is on the disk as soon as it is written
    openFile();
}

AgentLog::~AgentLog() = default;

void AgentLog::openFile() {
    const std::filesystem::path file = platform::fsPath(filePath_);
    std::error_code ignored;
    // Errors are ignored here: if the folder still cannot be made, opening the sink fails below
    // and is retried later.
    std::filesystem::create_directories(file.parent_path(), ignored);
    try {
        auto sink = std::make_shared<LogFileSink>(file, kFileLimit, kOlderFiles);
        sink->set_pattern(kPattern);
        logger_->sinks().push_back(std::move(sink));
        // Set only after the sink is in place, so write stops retrying only when the file really
        // receives lines.
        fileOpen_ = true;
    } catch (const spdlog::spdlog_ex&) {
        // write tries again no earlier than this.
        nextAttempt_ = std::chrono::steady_clock::now() + kRetryAfter;
    }
}

void AgentLog::write(const std::string& kind, const std::string& text) {
    // The retry is checked on each write, so a closed file costs only a clock read per line.
    if (!fileOpen_ && std::chrono::steady_clock::now() >= nextAttempt_)
        openFile();
    logger_->info("{}: {}", kind, text);
}

} // namespace vitrano::app
