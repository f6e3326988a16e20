/*
 * Keeps the last run's result as two lines, the time text and one of three outcome words, and
 * reads it back for the tooltip. Loading rejects any other content, so a partial or foreign file
 * counts as no recorded run. Saving writes a sibling ".partial" file, syncs it, and renames it
 * over the target.
 */
#include "app/LastResult.h"

#include "platform/FileSystem.h"
#include "platform/SharedFile.h"

#include <fstream>

namespace vitrano::app {
namespace {

constexpr char kSent[] = "enviado";
constexpr char kFailed[] = "falhou";
constexpr char kCut[] = "interrompido";

} // namespace

std::string minuteText(const platform::LocalDateTime& moment) {
    return moment.date.text() + " " + platform::hourMinuteText(moment.msecsOfDay);
}

std::optional<LastResult> loadLastResult(const std::string& file) {
    std::ifstream in(platform::fsPath(file));
    std::string when, outcome;
    // A missing file, an empty first line or an unknown outcome word all count as no record.
    if (!std::getline(in, when) || !std::getline(in, outcome) || when.empty() ||
        (outcome != kSent && outcome != kFailed && outcome != kCut))
        return std::nullopt;
    return LastResult{when, outcome == kSent, outcome == kCut};
}

void saveLastResult(const std::string& file, const LastResult& result) {
    const std::string partial = file + ".partial";
    std::error_code ignored;
    std::filesystem::create_directories(platform::fsPath(file).parent_path(), ignored);
    try {
        // On the disk before it takes the name: a power cut must not leave an empty file there.
        platform::SharedFile out(partial, platform::SharedFile::Access::Replace);
        // sent takes precedence over cut, so a result with both set is written as "enviado".
        out.write(0, result.when + "\n" + (result.sent ? kSent : result.cut ? kCut : kFailed) + "\n");
        out.sync();
    } catch (const platform::Failure&) {
        // On a failed write the old file is kept and the partial one is dropped.
        platform::removeFile(partial);
        return;
    }
    if (platform::renameReplacing(partial, file))
        platform::removeFile(partial);
}

std::string toolTip(const std::string& title, const std::optional<LastResult>& last) {
    if (!last)
        return title;
    // Only sent picks "enviado", so a cut run shows as "falhou".
    return title + "\nÚltimo backup: " + last->when + " - " + (last->sent ? kSent : kFailed);
}

} // namespace vitrano::app
