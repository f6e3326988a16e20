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

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

} // namespace

std::string completenessComment(std::size_t filesLeftOut) {
    if (filesLeftOut == 0)
        return std::string(kComplete);
    return std::string(kIncomplete) + std::to_string(filesLeftOut) + std::string(kIncompleteEnd);
}

std::optional<std::size_t> filesLeftOutOf(const std::string& archivePath) {
    int error = 0;
    const std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(archivePath.c_str(), ZIP_RDONLY, &error));
    if (!archive)
        return std::nullopt;
    int length = 0;
    const char* comment = zip_get_archive_comment(archive.get(), &length, ZIP_FL_ENC_RAW);
    const std::string_view text = comment ? std::string_view(comment, static_cast<std::size_t>(length)) : "";
    if (!text.starts_with(kIncomplete))
        return 0;
    std::size_t count = 0;
    const std::string_view number = text.substr(kIncomplete.size());
    const auto [end, failure] = std::from_chars(number.data(), number.data() + number.size(), count);
    // A comment that says incomplete without a readable count: as incomplete as can be.
    return failure == std::errc() && count > 0 ? count : SIZE_MAX;
}

bool atLeastAsComplete(const std::string& candidate, const std::string& existing) {
    const std::optional<std::size_t> existingLacks = filesLeftOutOf(existing);
    if (!existingLacks)
        return true;
    const std::optional<std::size_t> candidateLacks = filesLeftOutOf(candidate);
    return candidateLacks && *candidateLacks <= *existingLacks;
}

} // namespace vitrano::archive
