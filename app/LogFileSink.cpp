#include "app/LogFileSink.h"

namespace vitrano::app {
namespace {

constexpr std::chrono::minutes kRotationRetry{1};

} // namespace

LogFileSink::LogFileSink(std::filesystem::path file, std::size_t sizeLimit, std::size_t olderFiles)
    : file_(std::move(file)), sizeLimit_(sizeLimit), olderFiles_(olderFiles) {
    open();
}

std::filesystem::path LogFileSink::numbered(const std::filesystem::path& file, std::size_t n) {
    if (n == 0)
        return file;
    std::filesystem::path name = file.parent_path() / file.stem();
    name += "." + std::to_string(n);
    name += file.extension();
    return name;
}

// Always appended to: a file someone else keeps writing, or one a refused rotation left, loses
// nothing.
void LogFileSink::open() {
    out_.open(file_.native(), false);
    size_ = out_.size();
}

void LogFileSink::sink_it_(const spdlog::details::log_msg& message) {
    spdlog::memory_buf_t line;
    formatter_->format(message, line);
    if (size_ > 0 && size_ + line.size() > sizeLimit_ && std::chrono::steady_clock::now() >= nextRotation_) {
        if (!rotate())
            nextRotation_ = std::chrono::steady_clock::now() + kRotationRetry;
        open();
    }
    out_.write(line);
    size_ += line.size();
}

void LogFileSink::flush_() {
    out_.flush();
}

// Oldest first, so that a refusal midway leaves every line in some file.
bool LogFileSink::rotate() {
    out_.close();
    for (std::size_t n = olderFiles_; n > 0; --n) {
        const std::filesystem::path from = numbered(file_, n - 1), to = numbered(file_, n);
        std::error_code error;
        if (!std::filesystem::exists(from, error))
            continue;
        std::filesystem::remove(to, error);
        std::filesystem::rename(from, to, error);
        if (error)
            return false;
    }
    return true;
}

} // namespace vitrano::app
