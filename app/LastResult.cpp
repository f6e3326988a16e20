#include "app/LastResult.h"

#include "platform/FileSystem.h"

#include <fstream>

namespace vitrano::app {
namespace {

constexpr char kSent[] = "enviado";
constexpr char kFailed[] = "falhou";

} // namespace

std::string minuteText(const platform::LocalDateTime& moment) {
    return moment.date.text() + " " + platform::hourMinuteText(moment.msecsOfDay);
}

std::optional<LastResult> loadLastResult(const std::string& file) {
    std::ifstream in(platform::fsPath(file));
    std::string when, outcome;
    if (!std::getline(in, when) || !std::getline(in, outcome) || when.empty() ||
        (outcome != kSent && outcome != kFailed))
        return std::nullopt;
    return LastResult{when, outcome == kSent};
}

void saveLastResult(const std::string& file, const LastResult& result) {
    const std::filesystem::path target = platform::fsPath(file);
    std::filesystem::path partial = target;
    partial += ".partial";
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    {
        std::ofstream out(partial, std::ios::trunc);
        out << result.when << '\n' << (result.sent ? kSent : kFailed) << '\n';
        if (!out.flush())
            error = std::make_error_code(std::errc::io_error);
    }
    if (!error)
        std::filesystem::rename(partial, target, error);
    if (error)
        std::filesystem::remove(partial, error);
}

std::string toolTip(const std::string& title, const std::optional<LastResult>& last) {
    if (!last)
        return title;
    return title + "\nÚltimo backup: " + last->when + " - " + (last->sent ? kSent : kFailed);
}

} // namespace vitrano::app
