/*
 * Writes and reads back, in a final zip's archive comment, how many files a run left out and,
 * where room allows, their names. completenessComment builds that text. commentOf opens an archive
 * read-only through libzip and returns its raw comment. filesLeftOutOf parses the count from it
 * and filesNamedLeftOutOf the name lines. atLeastAsComplete compares two archives by those counts.
 */
#include "archive/Completeness.h"

#include <charconv>
#include <cstdint>
#include <memory>
#include <string_view>
#include <zip.h>

namespace vitrano::archive {
namespace {

constexpr std::string_view kComplete = "Backup Vitrano: completo";
constexpr std::string_view kIncomplete = "Backup Vitrano: incompleto, ";
constexpr std::string_view kIncompleteEnd = " arquivo(s) deixado(s) de fora";
constexpr std::string_view kNamesFollow = ":";
// A zip comment holds at most 65535 bytes.
constexpr std::size_t kCommentRoom = 65535;

// Deleter for the unique_ptr: zip_discard closes the archive without writing anything, as it is
// only read.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

} // namespace

std::string completenessComment(std::size_t filesLeftOut, const std::vector<std::string>& names) {
    if (filesLeftOut == 0)
        return std::string(kComplete);
    std::string comment = std::string(kIncomplete) + std::to_string(filesLeftOut) + std::string(kIncompleteEnd);
    if (names.empty())
        return comment;
    comment += kNamesFollow;
    for (const std::string& name : names) {
        // Names are added in order until one would pass the zip comment limit, and the rest are
        // dropped; the count still tells them all. With 65530 bytes used, a 10-byte name needs 11
        // and ends the list.
        if (comment.size() + 1 + name.size() > kCommentRoom)
            break;
        comment += "\n" + name;
    }
    return comment;
}

namespace {

std::string commentOf(const std::string& archivePath, bool& readable) {
    int error = 0;
    const std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(archivePath.c_str(), ZIP_RDONLY, &error));
    // Lets callers tell a missing or unreadable archive from one without a comment, since both
    // return an empty string.
    readable = archive != nullptr;
    if (!archive)
        return {};
    int length = 0;
    const char* comment = zip_get_archive_comment(archive.get(), &length, ZIP_FL_ENC_RAW);
    return comment ? std::string(comment, static_cast<std::size_t>(length)) : std::string();
}

} // namespace

std::vector<std::string> filesNamedLeftOutOf(const std::string& archivePath) {
    bool readable = false;
    const std::string text = commentOf(archivePath, readable);
    std::vector<std::string> names;
    // Names sit on the lines after the first, so a complete comment or no comment gives none.
    if (!text.starts_with(kIncomplete))
        return names;
    std::size_t line = text.find('\n');
    while (line != std::string::npos) {
        const std::size_t next = text.find('\n', line + 1);
        std::string name = text.substr(line + 1, next == std::string::npos ? std::string::npos : next - line - 1);
        // Empty lines, such as two newlines in a row, give no name.
        if (!name.empty())
            names.push_back(std::move(name));
        line = next;
    }
    return names;
}

std::optional<std::size_t> filesLeftOutOf(const std::string& archivePath) {
    bool readable = false;
    const std::string comment = commentOf(archivePath, readable);
    if (!readable)
        return std::nullopt;
    const std::string_view text = comment;
    if (!text.starts_with(kIncomplete))
        return 0;
    std::size_t count = 0;
    const std::string_view number = text.substr(kIncomplete.size());
    // from_chars stops at the first non-digit, so it reads only the count that follows the prefix.
    const auto [end, failure] = std::from_chars(number.data(), number.data() + number.size(), count);
    // A comment that says incomplete without a readable count: as incomplete as can be.
    return failure == std::errc() && count > 0 ? count : SIZE_MAX;
}

bool atLeastAsComplete(const std::string& candidate, const std::string& existing) {
    const std::optional<std::size_t> existingLacks = filesLeftOutOf(existing);
    if (!existingLacks)
        return true;
    const std::optional<std::size_t> candidateLacks = filesLeftOutOf(candidate);
    // An unreadable candidate never replaces a readable archive; equal counts do replace, so a
    // later run lacking no more files wins.
    return candidateLacks && *candidateLacks <= *existingLacks;
}

} // namespace vitrano::archive
