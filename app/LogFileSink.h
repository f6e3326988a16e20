#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <spdlog/details/file_helper.h>
#include <spdlog/sinks/base_sink.h>

namespace vitrano::app {

// The log file, rotated by size: "name.log" moves to "name.1.log" and so on, the oldest beyond
// olderFiles dropped. Unlike spdlog's own rotation it never truncates: when a rename is refused
// (another session's agent or a scanner holds a file), the lines go on into the same file and the
// rotation is tried again a minute later.
class LogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    LogFileSink(std::filesystem::path file, std::size_t sizeLimit, std::size_t olderFiles);

    // "name.N.log"; N = 0 is the file itself.
    static std::filesystem::path numbered(const std::filesystem::path& file, std::size_t n);

protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override;

private:
    bool rotate();
    void open();

    std::filesystem::path file_;
    std::size_t sizeLimit_, olderFiles_;
    spdlog::details::file_helper out_;
    std::size_t size_ = 0;
    std::chrono::steady_clock::time_point nextRotation_{};
};

} // namespace vitrano::app
