#include "restore/BackupArchive.h"

#include "archive/ArchiveStages.h"
#include "archive/Completeness.h"
#include "archive/ZipWriter.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "restore/ZipArchive.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <vector>
#include <zip.h>

namespace vitrano::restore {
namespace {

constexpr std::size_t kReadBlock = 1024 * 1024;
const char* const kInnerArchives[] = {archive::kTablesArchive, archive::kXmlArchive};

// The final archive's entries read whole, and where its inner archives lie, in kInnerArchives' order
// (none for one missing or that cannot be read).
class FinalArchive {
public:
    explicit FinalArchive(const std::string& path) : path(path) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(platform::fsPath(path), error))
            throw platform::Failure(path + ": arquivo não encontrado");
        const std::string shown = platform::utf8Path(platform::fsPath(path).filename());
        fileSize_ = std::filesystem::file_size(platform::fsPath(path), error);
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

    // The inner archive i opened, read in place through holder (the final archive opened by the
    // calling thread). Throws platform::Failure when it is no readable archive.
    ZipArchive open(std::size_t i, zip_t* holder) const {
        return inner[i]->bytes ? ZipArchive::openBytes(*inner[i]->bytes)
                               : ZipArchive::openStoredEntry(holder, inner[i]->index);
    }
    bool holdsInnerArchives() const {
        return std::any_of(std::begin(inner), std::end(inner),
                           [](const auto& place) { return place.has_value(); });
    }

    const std::string path;
    Faults faults;
    struct Place {
        zip_uint64_t index = 0;
        std::optional<std::string> bytes; // only for one compressed in the final archive (not by the agent)
    };
    std::optional<Place> inner[std::size(kInnerArchives)];

private:
    void readAll(zip_t* archive) {
        const zip_int64_t count = zip_get_num_entries(archive, 0);
        for (zip_int64_t index = 0; index < count; ++index)
            read(archive, static_cast<zip_uint64_t>(index));
        // A shop without receipts has no XML.zip; its tables are always there.
        if (!named_[0])
            faults.push_back(std::string(archive::kTablesArchive) + ": falta no arquivo");
    }

    // The whole entry read; an inner archive is kept in memory only when it is compressed, and
    // otherwise read again in place.
    void read(zip_t* archive, zip_uint64_t index) {
        zip_stat_t stat;
        if (zip_stat_index(archive, index, 0, &stat) != 0) {
            faults.push_back("entrada " + std::to_string(index) + ": " +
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
            faults.push_back(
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
            // Up to the declared size, then a byte more to reach the end (or find more data).
            const zip_uint64_t wanted = !keep ? kReadBlock
                                        : total < stat.size
                                            ? std::min<zip_uint64_t>(kReadBlock, stat.size - total)
                                            : 1;
            if (keep)
                bytes.resize(total + wanted);
            char* into = keep ? bytes.data() + total : block.data();
            const zip_int64_t got = zip_fread(entry.get(), into, wanted);
            if (got < 0) {
                // At the end, where the CRC is compared: an inner archive that fails it is still
                // kept, so that its own check names the files at fault.
                faults.push_back(name + ": " +
                                 zipErrorText(zip_error_code_zip(zip_file_get_error(entry.get()))));
                if (total != stat.size)
                    return;
                break;
            }
            if (got == 0)
                break;
            total += static_cast<zip_uint64_t>(got);
        }
        if (total != stat.size) {
            faults.push_back(name + ": " + std::to_string(total) + " bytes lidos, o arquivo zip indica " +
                             std::to_string(stat.size));
            return;
        }
        if (keep)
            bytes.resize(total);
        if (innerArchive)
            inner[*innerArchive] = Place{index, keep ? std::optional(std::move(bytes)) : std::nullopt};
    }

    zip_uint64_t fileSize_ = 0;
    bool named_[std::size(kInnerArchives)] = {};
};

// The inner archive i opened; none, and the fault, when it is no readable archive.
std::optional<ZipArchive> openInner(const FinalArchive& final, std::size_t i, zip_t* holder, Faults& faults) {
    try {
        return final.open(i, holder);
    } catch (const platform::Failure& failure) {
        faults.push_back(std::string(kInnerArchives[i]) + ": " + failure.what());
        return std::nullopt;
    }
}

// One entry of an inner archive to check.
struct EntryTask {
    std::size_t inner; // in kInnerArchives
    zip_uint64_t index;
    zip_uint64_t size;
};

// The inner archives' entries, checked by as many threads as the computer has cores, the largest
// first so that no thread is left with a large table at the end. Each thread opens the archives
// anew: an open archive is read by one thread at a time.
class InnerCheck {
public:
    InnerCheck(const FinalArchive& final, const std::optional<UnpackFolders>& unpackInto, Faults& faults)
        : final_(final) {
        if (unpackInto) {
            into_[0] = unpackInto->tables;
            into_[1] = unpackInto->receipts;
        }
        if (!final.holdsInnerArchives())
            return;
        const ZipArchive holder = ZipArchive::openFile(final.path);
        for (std::size_t i = 0; i < std::size(kInnerArchives); ++i)
            if (final.inner[i])
                if (const std::optional<ZipArchive> archive = openInner(final, i, holder.get(), faults))
                    addTasks(i, archive->get(), faults);
    }

    // The faults in the archives' order.
    Faults run() {
        std::vector<std::size_t> order(tasks_.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return tasks_[a].size > tasks_[b].size; });
        found_.assign(tasks_.size(), {});
        std::vector<std::future<void>> workers;
        for (unsigned n = 0; n < archive::defaultWorkerCount(); ++n)
            workers.push_back(std::async(std::launch::async, [this, &order] { work(order); }));
        for (auto& worker : workers)
            worker.get();
        Faults faults;
        for (Faults& entryFaults : found_)
            for (std::string& fault : entryFaults)
                faults.push_back(std::move(fault));
        return faults;
    }

private:
    void addTasks(std::size_t inner, zip_t* archive, Faults& faults) {
        const zip_int64_t count = zip_get_num_entries(archive, 0);
        if (count <= 0)
            faults.push_back(std::string(kInnerArchives[inner]) + ": não contém nenhum arquivo");
        for (zip_int64_t index = 0; index < count; ++index) {
            zip_stat_t stat;
            const bool known = zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) == 0;
            tasks_.push_back({inner, static_cast<zip_uint64_t>(index), known ? stat.size : 0});
        }
    }

    void work(const std::vector<std::size_t>& order) {
        // Gone in reverse order: the checkers, the inner archives, then the final archive.
        std::optional<ZipArchive> holder;
        std::optional<ZipArchive> archives[std::size(kInnerArchives)];
        std::optional<EntryChecker> checkers[std::size(kInnerArchives)];
        try {
            for (std::size_t next = next_++; next < order.size(); next = next_++) {
                const EntryTask& task = tasks_[order[next]];
                if (!checkers[task.inner]) {
                    if (!holder)
                        holder = ZipArchive::openFile(final_.path);
                    archives[task.inner] = final_.open(task.inner, holder->get());
                    checkers[task.inner].emplace(archives[task.inner]->get(), kInnerArchives[task.inner],
                                                 into_[task.inner]);
                }
                found_[order[next]] = checkers[task.inner]->check(task.index);
            }
        } catch (...) {
            next_ = order.size(); // the others stop too
            throw;
        }
    }

    const FinalArchive& final_;
    std::optional<std::string> into_[std::size(kInnerArchives)];
    std::vector<EntryTask> tasks_;
    std::vector<Faults> found_; // by task
    std::atomic<std::size_t> next_ = 0;
};

} // namespace

Faults checkBackup(const std::string& archivePath, const std::optional<UnpackFolders>& unpackInto) {
    const FinalArchive final(archivePath);
    Faults faults = final.faults;
    InnerCheck check(final, unpackInto, faults);
    for (std::string& fault : check.run())
        faults.push_back(std::move(fault));
    return faults;
}

std::vector<EntryInfo> listBackup(const std::string& archivePath, Faults& faults) {
    FinalArchive final(archivePath);
    faults = std::move(final.faults);
    std::vector<EntryInfo> entries;
    if (!final.holdsInnerArchives())
        return entries;
    const ZipArchive holder = ZipArchive::openFile(final.path);
    for (std::size_t i = 0; i < std::size(kInnerArchives); ++i)
        if (final.inner[i])
            if (const std::optional<ZipArchive> archive = openInner(final, i, holder.get(), faults))
                for (EntryInfo& entry : listEntries(archive->get(), kInnerArchives[i]))
                    entries.push_back(std::move(entry));
    return entries;
}

} // namespace vitrano::restore
