/*
 * Checks, lists and sizes a backup's final archive and the inner archives it holds, read through
 * libzip. checkBackup takes the final archive's own faults from FinalArchive, then InnerCheck
 * gathers one task per inner entry and spreads the tasks over worker threads. Each worker opens
 * its own copies of the archives, and faults come back in task order whichever thread found them.
 * listBackup and declaredRestoreSize walk the same inner archives without reading their data.
 * backupCompleteness reports what the archive says was left out.
 */
#include "restore/BackupArchive.h"

#include "archive/Completeness.h"
#include "archive/ZipWriter.h"
#include "platform/Failure.h"
#include "restore/FinalArchive.h"
#include "restore/ZipArchive.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <string_view>
#include <vector>
#include <zip.h>

namespace vitrano::restore {
namespace {

// The inner archive i opened; none, and the fault, when it is no readable archive.
std::optional<ZipArchive> openInner(const FinalArchive& final, std::size_t i, zip_t* holder, Faults& faults) {
    // A Failure becomes a fault that names the inner archive, so the remaining inner archives are
    // still checked.
    try {
        return final.open(i, holder);
    } catch (const platform::Failure& failure) {
        faults.push_back(std::string(kInnerArchives[i]) + ": " + failure.what());
        return std::nullopt;
    }
}

// One entry of an inner archive to check.
struct EntryTask {
    // Picks the archive, checker and unpack folder slot in the per-index arrays.
    std::size_t inner; // in kInnerArchives
    zip_uint64_t index;
    // Uncompressed size, or 0 when the entry could not be stat'ed; it orders the tasks and
    // measures progress.
    zip_uint64_t size;
};

// The inner archives' entries, checked by as many threads as the computer has cores, the largest
// first so that no thread is left with a large table at the end. Each thread opens the archives
// anew: an open archive is read by one thread at a time.
class InnerCheck {
public:
    InnerCheck(const FinalArchive& final, const std::optional<UnpackFolders>& unpackInto, Faults& faults,
               const CheckProgress& progress)
        : final_(final), progress_(progress) {
        // into_ follows kInnerArchives' order: slot 0 takes the tables folder and slot 1 the
        // receipts folder.
        if (unpackInto) {
            into_[0] = unpackInto->tables;
            into_[1] = unpackInto->receipts;
        }
        if (!final.holdsInnerArchives())
            return;
        // Opened only to enumerate the entries. tasks_ and total_ are complete before run starts,
        // so the workers only read them.
        const ZipArchive holder = ZipArchive::openFile(final.path());
        for (std::size_t i = 0; i < kInnerArchiveCount; ++i)
            if (final.holds(i))
                if (const std::optional<ZipArchive> archive = openInner(final, i, holder.get(), faults))
                    addTasks(i, archive->get(), faults);
    }

    // The faults in the archives' order.
    Faults run() {
        std::vector<std::size_t> order(tasks_.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // Sorts indexes by size, largest first: task sizes 5, 90 and 20 give the order 1, 2, 0.
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return tasks_[a].size > tasks_[b].size; });
        // One slot per task, written only by the thread that claimed that task, so no lock is
        // needed and the merge below keeps task order.
        found_.assign(tasks_.size(), {});
        std::vector<std::future<void>> workers;
        for (unsigned n = 0; n < archive::defaultWorkerCount(); ++n)
            workers.push_back(std::async(std::launch::async, [this, &order] { work(order); }));
        // get waits for each worker and rethrows any exception a worker raised.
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
        // A count of zero or less adds a fault saying the archive holds no file; the loop below
        // then adds no tasks.
        if (count <= 0)
            faults.push_back(std::string(kInnerArchives[inner]) + ": não contém nenhum arquivo");
        for (zip_int64_t index = 0; index < count; ++index) {
            zip_stat_t stat;
            const bool known = zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) == 0;
            tasks_.push_back({inner, static_cast<zip_uint64_t>(index), known ? stat.size : 0});
            total_ += tasks_.back().size;
        }
    }

    void work(const std::vector<std::size_t>& order) {
        // Gone in reverse order: the checkers, the inner archives, then the final archive.
        std::optional<ZipArchive> holder;
        std::optional<ZipArchive> archives[kInnerArchiveCount];
        std::optional<EntryChecker> checkers[kInnerArchiveCount];
        try {
            // The atomic next_++ gives each thread a position no other thread gets; a thread stops
            // once its position is past the end.
            for (std::size_t next = next_++; next < order.size(); next = next_++) {
                const EntryTask& task = tasks_[order[next]];
                // A thread opens the final archive, the inner archive and its checker the first
                // time it meets one of that archive's entries, and reuses them afterwards.
                if (!checkers[task.inner]) {
                    if (!holder)
                        holder = ZipArchive::openFile(final_.path());
                    archives[task.inner] = final_.open(task.inner, holder->get());
                    checkers[task.inner].emplace(archives[task.inner]->get(), kInnerArchives[task.inner],
                                                 into_[task.inner]);
                }
                found_[order[next]] = checkers[task.inner]->check(task.index);
                tell(task.size);
            }
        } catch (...) {
            // Setting next_ to the end makes every other thread's next claim miss, so they stop
            // after their current entry; the rethrow then reaches future::get.
            next_ = order.size(); // the others stop too
            throw;
        }
    }

    void tell(std::uint64_t bytes) {
        if (!progress_)
            return;
        // The lock makes adding to done_ and calling back one step, so successive calls see done_
        // only grow.
        const std::lock_guard lock(progressMutex_);
        done_ += bytes;
        progress_(done_, total_);
    }

    const FinalArchive& final_;
    const CheckProgress& progress_;
    std::mutex progressMutex_;
    std::uint64_t done_ = 0, total_ = 0;
    std::optional<std::string> into_[kInnerArchiveCount];
    std::vector<EntryTask> tasks_;
    std::vector<Faults> found_; // by task
    std::atomic<std::size_t> next_ = 0;
};

} // namespace

Faults checkBackup(const std::string& archivePath, const std::optional<UnpackFolders>& unpackInto,
                   const CheckProgress& progress) {
    const FinalArchive final(archivePath);
    // The final archive's faults come first, then the inner entries' faults.
    Faults faults = final.faults();
    InnerCheck check(final, unpackInto, faults, progress);
    for (std::string& fault : check.run())
        faults.push_back(std::move(fault));
    return faults;
}

Completeness backupCompleteness(const std::string& archivePath) {
    const std::optional<std::size_t> leftOut = archive::filesLeftOutOf(archivePath);
    // No count, or a count of zero, gives an empty Completeness.
    if (!leftOut || *leftOut == 0)
        return {};
    return {*leftOut, archive::filesNamedLeftOutOf(archivePath)};
}

std::uint64_t declaredRestoreSize(const std::string& archivePath) {
    const ZipArchive final = ZipArchive::openFile(archivePath);
    std::uint64_t total = 0;
    const zip_int64_t count = zip_get_num_entries(final.get(), 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t stat;
        // Skips entries that cannot be stat'ed, have no name or are not one of the inner archives.
        if (zip_stat_index(final.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0 || !stat.name ||
            std::none_of(std::begin(kInnerArchives), std::end(kInnerArchives),
                         [&stat](const char* inner) { return std::string_view(stat.name) == inner; }))
            continue;
        // A compressed inner archive counts by its own uncompressed size.
        if (stat.comp_method != ZIP_CM_STORE) {
            total += stat.size;
            continue;
        }
        try {
            // A stored inner archive is read in place, and its listed entries' sizes are added up.
            const ZipArchive inner = ZipArchive::openStoredEntry(final.get(), static_cast<zip_uint64_t>(index));
            for (const EntryInfo& entry : listEntries(inner.get(), {}))
                total += entry.size;
        } catch (const platform::Failure&) {
            // An inner archive that cannot be opened restores nothing; the check names it.
        }
    }
    return total;
}

std::vector<EntryInfo> listBackup(const std::string& archivePath, Faults& faults) {
    const FinalArchive final(archivePath);
    faults = final.faults();
    std::vector<EntryInfo> entries;
    if (!final.holdsInnerArchives())
        return entries;
    // The holder must stay open while the inner archives opened through it are listed.
    const ZipArchive holder = ZipArchive::openFile(final.path());
    for (std::size_t i = 0; i < kInnerArchiveCount; ++i)
        if (final.holds(i))
            if (const std::optional<ZipArchive> archive = openInner(final, i, holder.get(), faults))
                for (EntryInfo& entry : listEntries(archive->get(), kInnerArchives[i]))
                    entries.push_back(std::move(entry));
    return entries;
}

} // namespace vitrano::restore
