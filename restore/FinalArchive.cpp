#include "restore/FinalArchive.h"

#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "restore/Messages.h"

#include <algorithm>
#include <filesystem>
#include <vector>
#include <zip.h>

namespace vitrano::restore {
namespace {

constexpr std::size_t kReadBlock = 1024 * 1024;

} // namespace

FinalArchive::FinalArchive(const std::string& path) : path_(path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(platform::fsPath(path), error))
        throw Refusal("O arquivo " + path + " não foi encontrado; confira o nome e a pasta");
    const std::string shown = platform::utf8Path(platform::fsPath(path).filename());
    fileSize_ = std::filesystem::file_size(platform::fsPath(path), error);
    try {
        const ZipArchive archive = ZipArchive::openFile(path);
        readAll(archive.get());
    } catch (const platform::Failure& failure) {
        faults_.push_back(shown + ": " + failure.what());
        return;
    }
}

ZipArchive FinalArchive::open(std::size_t i, zip_t* holder) const {
    return inner_[i]->bytes ? ZipArchive::openBytes(*inner_[i]->bytes)
                            : ZipArchive::openStoredEntry(holder, inner_[i]->index);
}

bool FinalArchive::holdsInnerArchives() const {
    return std::any_of(std::begin(inner_), std::end(inner_),
                       [](const auto& place) { return place.has_value(); });
}

void FinalArchive::readAll(zip_t* archive) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t index = 0; index < count; ++index)
        read(archive, static_cast<zip_uint64_t>(index));
    // A shop without receipts has no XML.zip; its tables are always there.
    if (!named_[0])
        faults_.push_back(std::string(archive::kTablesArchive) + ": falta no arquivo");
}

// The whole entry read; an inner archive is kept in memory only when it is compressed, and
// otherwise read again in place.
void FinalArchive::read(zip_t* archive, std::uint64_t index) {
    zip_stat_t stat;
    if (zip_stat_index(archive, index, 0, &stat) != 0) {
        faults_.push_back("entrada " + std::to_string(index) + ": " +
                          zipErrorText(zip_error_code_zip(zip_get_error(archive))));
        return;
    }
    const std::string name = stat.name ? stat.name : "";
    std::optional<std::size_t> innerArchive;
    for (std::size_t i = 0; i < std::size(kInnerArchives); ++i)
        if (name == kInnerArchives[i]) {
            innerArchive = i;
            named_[i] = true;
        }
    const bool keep = innerArchive && stat.comp_method != ZIP_CM_STORE;
    const ZipFile entry(zip_fopen_index(archive, index, 0));
    if (!entry) {
        faults_.push_back(
            name + ": não pode ser aberto: " + zipErrorText(zip_error_code_zip(zip_get_error(archive))));
        return;
    }
    // Grown as the data comes, never by the size the directory claims: a damaged or forged
    // directory must not make the check ask for more memory than the file can hold.
    std::string bytes;
    if (keep)
        bytes.reserve(std::min<zip_uint64_t>(stat.size, fileSize_) + 1);
    std::vector<char> block(keep ? 0 : kReadBlock);
    zip_uint64_t total = 0;
    for (;;) {
        const zip_uint64_t wanted = nextReadLength(total, stat.size, kReadBlock);
        if (keep)
            bytes.resize(total + wanted);
        char* into = keep ? bytes.data() + total : block.data();
        const zip_int64_t got = zip_fread(entry.get(), into, wanted);
        if (got < 0) {
            // At the end, where the CRC is compared: an inner archive that fails it is still
            // kept, so that its own check names the files at fault.
            faults_.push_back(name + ": " +
                              zipErrorText(zip_error_code_zip(zip_file_get_error(entry.get()))));
            if (total != stat.size)
                return;
            break;
        }
        if (got == 0)
            break;
        total += static_cast<zip_uint64_t>(got);
        if (total > stat.size) {
            faults_.push_back(name + ": " + beyondDeclaredText(stat.size));
            return;
        }
    }
    if (total != stat.size) {
        faults_.push_back(name + ": " + std::to_string(total) + " bytes lidos, o arquivo zip indica " +
                          std::to_string(stat.size));
        return;
    }
    if (keep)
        bytes.resize(total);
    if (innerArchive)
        inner_[*innerArchive] = Place{index, keep ? std::optional(std::move(bytes)) : std::nullopt};
}

} // namespace vitrano::restore
