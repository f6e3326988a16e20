#include "restore/BackupArchive.h"

#include "archive/ArchiveStages.h"
#include "archive/Completeness.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "restore/ZipArchive.h"

#include <filesystem>
#include <future>
#include <zip.h>

namespace vitrano::restore {
namespace {

const char* const kInnerArchives[] = {archive::kTablesArchive, archive::kXmlArchive};

struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

// The final archive's entries read whole; the inner archives' bytes kept, in kInnerArchives' order
// (none for one missing or damaged).
class FinalArchive {
public:
    explicit FinalArchive(const std::string& path) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(platform::fsPath(path), error))
            throw platform::Failure(path + ": arquivo não encontrado");
        const std::string shown = platform::utf8Path(platform::fsPath(path).filename());
        try {
            const ZipArchive archive = ZipArchive::openFile(path);
            readAll(archive.get());
        } catch (const platform::Failure& failure) {
            faults.push_back(shown + ": " + failure.what());
            return;
        }
        if (const std::optional<std::size_t> leftOut = archive::filesLeftOutOf(path); leftOut && *leftOut > 0)
            faults.push_back(shown + ": backup incompleto, " + std::to_string(*leftOut) +
                             " arquivo(s) ficaram de fora quando foi feito");
    }

    Faults faults;
    std::optional<std::string> inner[std::size(kInnerArchives)];

private:
    void readAll(zip_t* archive) {
        const zip_int64_t count = zip_get_num_entries(archive, 0);
        for (zip_int64_t index = 0; index < count; ++index)
            read(archive, static_cast<zip_uint64_t>(index));
        // A shop without receipts has no XML.zip; its tables are always there.
        if (!named_[0])
            faults.push_back(std::string(archive::kTablesArchive) + ": falta no arquivo");
    }

    // The whole entry in memory: the inner archives are kept, any other entry only checked.
    void read(zip_t* archive, zip_uint64_t index) {
        zip_stat_t stat;
        if (zip_stat_index(archive, index, 0, &stat) != 0) {
            faults.push_back("entrada " + std::to_string(index) + ": " +
                             zipErrorText(zip_error_code_zip(zip_get_error(archive))));
            return;
        }
        const std::string name = stat.name ? stat.name : "";
        std::optional<std::string>* keep = nullptr;
        for (std::size_t i = 0; i < std::size(kInnerArchives); ++i)
            if (name == kInnerArchives[i]) {
                keep = &inner[i];
                named_[i] = true;
            }
        const std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
        if (!entry) {
            faults.push_back(
                name + ": não pode ser aberto: " + zipErrorText(zip_error_code_zip(zip_get_error(archive))));
            return;
        }
        std::string bytes(stat.size, '\0');
        const zip_int64_t got = zip_fread(entry.get(), bytes.data(), bytes.size());
        if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size) {
            faults.push_back(name + ": " + readFault(entry.get(), got, stat.size));
            return;
        }
        // The end, where the CRC is compared. An inner archive that fails it is still kept, so
        // that its own check names the files at fault.
        char beyond;
        if (const zip_int64_t more = zip_fread(entry.get(), &beyond, 1); more != 0)
            faults.push_back(name + ": " + readFault(entry.get(), more, stat.size));
        if (keep)
            *keep = std::move(bytes);
    }

    static std::string readFault(zip_file_t* entry, zip_int64_t got, zip_uint64_t size) {
        if (got < 0)
            return zipErrorText(zip_error_code_zip(zip_file_get_error(entry)));
        return "tamanho diferente do que o arquivo zip indica (" + std::to_string(size) + " bytes)";
    }

    bool named_[std::size(kInnerArchives)] = {};
};

// An inner archive opened from its bytes; none, and the fault, when it is no readable archive.
std::optional<ZipArchive> openInner(const std::string& label, const std::string& bytes, Faults& faults) {
    try {
        return ZipArchive::openBytes(bytes);
    } catch (const platform::Failure& failure) {
        faults.push_back(label + ": " + failure.what());
        return std::nullopt;
    }
}

Faults checkInner(const std::string& label, const std::string& bytes,
                  const std::optional<std::string>& into) {
    Faults faults;
    if (const std::optional<ZipArchive> archive = openInner(label, bytes, faults))
        return checkEntries(archive->get(), label, into);
    return faults;
}

} // namespace

Faults checkBackup(const std::string& archivePath, const std::optional<UnpackFolders>& unpackInto) {
    FinalArchive final(archivePath);
    Faults faults = std::move(final.faults);
    const std::optional<std::string> into[] = {unpackInto ? std::optional(unpackInto->tables) : std::nullopt,
                                               unpackInto ? std::optional(unpackInto->receipts)
                                                          : std::nullopt};
    std::vector<std::future<Faults>> checks;
    for (std::size_t i = 0; i < std::size(kInnerArchives); ++i)
        if (final.inner[i])
            checks.push_back(std::async(std::launch::async, checkInner, std::string(kInnerArchives[i]),
                                        std::cref(*final.inner[i]), std::cref(into[i])));
    for (auto& check : checks)
        for (std::string& fault : check.get())
            faults.push_back(std::move(fault));
    return faults;
}

std::vector<EntryInfo> listBackup(const std::string& archivePath, Faults& faults) {
    FinalArchive final(archivePath);
    faults = std::move(final.faults);
    std::vector<EntryInfo> entries;
    for (std::size_t i = 0; i < std::size(kInnerArchives); ++i) {
        if (!final.inner[i])
            continue;
        if (const std::optional<ZipArchive> archive = openInner(kInnerArchives[i], *final.inner[i], faults))
            for (EntryInfo& entry : listEntries(archive->get(), kInnerArchives[i]))
                entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace vitrano::restore
