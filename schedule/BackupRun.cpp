#include "schedule/BackupRun.h"

#include "archive/ArchiveRetention.h"
#include "archive/Completeness.h"
#include "config/Installation.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/ScopeExit.h"
#include "platform/SystemPaths.h"
#include "schedule/DiskRoom.h"
#include "schedule/ServerCopies.h"
#include "schedule/StagingLock.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace vitrano::schedule {
namespace {

// Copies source over target through a temporary file beside the target, so that a copy cut
// short (a full disk) never leaves a truncated archive under the target's name. Failures are
// not reported: the copy is a convenience beside the uploaded archive.
void copyReplacing(const std::string& source, const std::string& target) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(platform::fsPath(source), error))
        return;
    const std::string partial = target + ".partial";
    try {
        platform::copyFileReplacing(source, partial);
    } catch (const platform::Failure&) {
        return; // the copy removed what it had written
    }
    if (platform::renameReplacing(partial, target))
        platform::removeFile(partial);
}

} // namespace

void BackupRun::stopIfEnding() const {
    if (parts_.eventLoop.terminationRequested())
        throw platform::SilentAbort();
}

RunResult BackupRun::execute(RunKind kind) {
    RunResult result;
    result.kind = kind;
    if (!parts_.internet.connected()) {
        parts_.events.offline();
        return result;
    }
    const StagingLock lock(config::stagingFolder());
    if (lock.heldElsewhere()) {
        parts_.events.note("no backup", "another agent on this computer is backing up into " +
                                            config::stagingFolder() + "; this one waits for its next check");
        return result;
    }
    result.started = parts_.clock.now();
    result.outcome = RunOutcome::Failed;
    if (uploadedUnstored_ && *uploadedUnstored_ != result.started.date)
        uploadedUnstored_.reset(); // a new day: a new archive
    step_ = platform::FailureKind::Unexpected;
    try {
        if (uploadedUnstored_ && kind == RunKind::Scheduled)
            storeTheDateOnly(result);
        else
            runStages(result);
    } catch (const platform::SilentAbort&) {
        result.outcome = RunOutcome::Failed;
        result.endedByTheAgentsEnd = true;
        parts_.events.runEnded(result);
        throw;
    } catch (const std::exception& raised) {
        result.outcome = RunOutcome::Failed;
        result.failure = platform::asFailure(raised).classifiedAs(step_);
        closeWhatIsOpen();
    }
    parts_.events.runEnded(result);
    return result;
}

void BackupRun::runStages(RunResult& result) {
    parts_.events.backupBegan();
    step_ = platform::FailureKind::StagingFolder;
    // Left by a run that ended early, they must never pass for this run's.
    for (const char* name : archive::kInnerArchives)
        removeIntermediateArchive(name);
    removeLeftovers();
    ensureRoomOnDisk();
    // However the run ends, its intermediate archives do not outlive it.
    const platform::ScopeExit removeIntermediates([] { removeIntermediateArchivesQuietly(); });

    step_ = platform::FailureKind::Archive;
    buildArchives(result);
    reportArchives(result);
    const std::string finalArchive = parts_.archives.finalArchivePath();
    const std::size_t leftOut = parts_.archives.leftOut().size();
    const bool earlierKept = parts_.archives.finalArchive() == archive::FinalArchive::EarlierMoreComplete;
    if (parts_.archives.finalArchive() == archive::FinalArchive::ThisRuns)
        uploaded_.reset(); // whatever went under this name before, it is not this archive
    // The day's earlier archive, when complete, is as good a backup of the day as a complete run's.
    const std::size_t lacks = earlierKept ? archive::filesLeftOutOf(finalArchive).value_or(leftOut) : leftOut;
    const bool complete = lacks == 0;
    if (std::optional<platform::Failure> why = whyNotUploaded(result, lacks))
        failedWithoutUpload(std::move(*why), result);
    else
        uploadAndAdvance(finalArchive, complete && leftOut == 0, lacks, result);
    if (earlierKept && result.bytesSent > 0)
        parts_.events.note("kept", "this run's archive lacks " + std::to_string(leftOut) +
                                       " file(s); today's earlier archive " + finalArchive +
                                       ", which lacks fewer, stays and went to the server in its place");
    // Whatever went to the server, a run that could not read the shop's files now did not back up
    // its current data: the day's earlier archive, kept and sent, lacks what changed since.
    if (leftOut != 0 && !result.failure)
        result.failure = leftOutFailure(result);
    step_ = platform::FailureKind::Crm;
    parts_.lookup.close();
    parts_.events.finishing();

    if (parts_.archives.finalArchive() == archive::FinalArchive::ThisRuns)
        keepCopyInDataFolder(finalArchive);
    if (result.sent())
        removeOlderArchives(finalArchive);
}

void BackupRun::reportArchives(RunResult& result) {
    result.leftOut = parts_.archives.leftOut();
    for (const platform::Failure& file : result.leftOut)
        parts_.events.note("left out", file.what());
    result.tablesCutToHeader = parts_.archives.tablesCutToHeader();
    for (const std::string& table : result.tablesCutToHeader)
        parts_.events.note("cut to header",
                           table +
                               ": the point of sale kept writing it through every copy; archived with the "
                               "records its header counts, those added meanwhile come with the next backup");
}

platform::Failure BackupRun::leftOutFailure(const RunResult& result) const {
    if (std::optional<platform::Failure> archiveFailure = parts_.archives.archiveFailure())
        return *archiveFailure;
    const std::vector<std::string> files = result.unreadableFiles();
    std::string names;
    for (const std::string& file : files)
        names += (names.empty() ? "" : ", ") + file;
    const bool earlierKept = parts_.archives.finalArchive() == archive::FinalArchive::EarlierMoreComplete;
    return platform::Failure(
        platform::FailureKind::FilesLeftOut,
        std::to_string(result.leftOut.size()) + " file(s) could not be read and are not in this backup" +
            (earlierKept ? " (today's earlier archive, which lacks fewer, stays and is the day's backup)" : "") +
            (names.empty() ? std::string() : ": " + names),
        {.files = files});
}

// Why the archive under the final name does not go to the server, if it does not. The day's earlier
// archive, kept because this run's lacks more, goes in its place unless it went already: the server
// then has the best archive of the day even when the earlier run's upload failed.
std::optional<platform::Failure> BackupRun::whyNotUploaded(const RunResult& result, std::size_t lacks) const {
    const auto& archives = parts_.archives;
    const std::size_t leftOut = archives.leftOut().size();
    switch (archives.finalArchive()) {
    case archive::FinalArchive::None:
        return archives.archiveFailure().value_or(
            platform::Failure(platform::FailureKind::Archive, "no final archive was made"));
    case archive::FinalArchive::EarlierMoreComplete:
        if (uploaded_ && uploaded_->day == result.started.date &&
            uploaded_->archive == archives.finalArchivePath())
            return leftOutFailure(result);
        break;
    case archive::FinalArchive::ThisRuns:
        break;
    }
    // What the server confirmed holding for the day, by this agent before a restart included, is
    // never replaced by an archive that lacks more.
    if (const std::optional<std::size_t> onServer = ServerCopies(config::serverCopiesFile()).filesLeftOut(
            result.started.date);
        onServer && *onServer < lacks)
        return platform::Failure(platform::FailureKind::FilesLeftOut,
                                 "this run's archive lacks " + std::to_string(lacks) +
                                     " file(s), today's archive on the FTP server " + std::to_string(*onServer) +
                                     ": that one stays, this one is kept in the staging folder only",
                                 {.files = result.unreadableFiles()});
    if (lacks != 0 && incompleteUploads_.day == result.started.date &&
        incompleteUploads_.count >= kIncompleteUploadsPerDay)
        return platform::Failure(platform::FailureKind::FilesLeftOut,
                                 "this run's archive lacks " + std::to_string(leftOut) + " file(s), and " +
                                     std::to_string(kIncompleteUploadsPerDay) +
                                     " incomplete archives went to the server today already: it is kept in "
                                     "the staging folder only",
                                 {.files = result.unreadableFiles()});
    return std::nullopt;
}

void BackupRun::failedWithoutUpload(platform::Failure why, RunResult& result) {
    result.failure = std::move(why);
    parts_.events.notUploaded();
}

void BackupRun::buildArchives(RunResult& result) {
    using Stages = archive::ArchiveStages;
    auto& archives = parts_.archives;
    const struct {
        void (Stages::*run)();
        const char* name;
        std::function<std::string()> archive; // the archive the stage writes, if any
    } stages[] = {
        {&Stages::writeTablesArchive, "tables", [] { return intermediateArchive(archive::kTablesArchive); }},
        {&Stages::cleanStagedTables, "cleanup", nullptr},
        {&Stages::writeReceiptsArchive, "receipts", [] { return intermediateArchive(archive::kXmlArchive); }},
        {&Stages::writeFinalArchive, "final",
         [&archives] {
             return archives.finalArchive() == archive::FinalArchive::ThisRuns ? archives.finalArchivePath()
                                                                               : std::string();
         }},
    };
    for (const auto& stage : stages) {
        stopIfEnding();
        const auto began = std::chrono::steady_clock::now();
        (archives.*stage.run)();
        RunResult::Stage done{
            stage.name,
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began),
            std::nullopt};
        std::error_code missing;
        if (stage.archive)
            if (const std::string path = stage.archive(); !path.empty())
                if (const auto size = std::filesystem::file_size(platform::fsPath(path), missing); !missing)
                    done.bytes = static_cast<std::int64_t>(size);
        result.stages.push_back(std::move(done));
    }
}

void BackupRun::uploadAndAdvance(const std::string& finalArchive, bool currentDataSent, std::size_t lacks,
                                 RunResult& result) {
    stopIfEnding();
    parts_.events.connecting();
    step_ = platform::FailureKind::Crm;
    const std::string folder = parts_.lookup.lookup([this] { return parts_.storeTable.taxId(); });
    result.remoteFolder = folder;
    if (folder.empty()) {
        const std::string taxId = parts_.storeTable.taxId();
        failedWithoutUpload(platform::Failure(platform::FailureKind::NoRemoteFolder,
                                              "the CRM names no remote folder for the CNPJ \"" + taxId + "\"",
                                              {.subject = taxId}),
                            result);
        return;
    }
    stopIfEnding();
    step_ = platform::FailureKind::HostingServer;
    const auto began = std::chrono::steady_clock::now();
    const ftp::UploadOutcome outcome =
        parts_.upload.run(finalArchive, parts_.lookup.remoteFolder(), currentDataSent, parts_.events);
    result.transferDuration =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    const ftp::TransferReport transfer = parts_.upload.lastTransfer();
    result.bytesSent = transfer.bytesSent;
    result.bytesResumed = transfer.bytesSent > 0 ? transfer.resumedFrom : 0;
    if (!transfer.note.empty())
        parts_.events.note("upload", transfer.note);
    stopIfEnding(); // an upload cut short by the exit ended as a failed transfer
    // A failed transfer leaves the date due, so that the next check tries again.
    if (outcome == ftp::UploadOutcome::Failed) {
        result.failure = transfer.failure;
        return;
    }
    if (outcome == ftp::UploadOutcome::NotConnected) {
        // Nothing went out: the date stays due, as after every other failure.
        result.failure = platform::Failure(platform::FailureKind::HostingServer,
                                           "the FTP server was left without a connection");
        return;
    }
    uploaded_ = Uploaded{result.started.date, finalArchive};
    if (const std::optional<std::string> refused = ServerCopies(config::serverCopiesFile())
                                                       .confirmed(result.started.date, lacks,
                                                                  config::fileNameInStaging(finalArchive)))
        parts_.events.note("upload", "cannot record what the FTP server holds: " + *refused);
    if (lacks != 0) {
        if (incompleteUploads_.day != result.started.date)
            incompleteUploads_ = {result.started.date, 0};
        ++incompleteUploads_.count;
        return; // the date stays due: the files left out are backed up at the next attempt
    }
    step_ = platform::FailureKind::StoreTable;
    {
        // Today's archive is on the server: should the date not be stored, later checks only try that.
        const platform::ScopeFail datePending([&] { uploadedUnstored_ = result.started.date; });
        parts_.storeTable.advanceNextBackupDate();
    }
    result.outcome = RunOutcome::Sent;
}

// After a failure: a connection left open would hold the server's resources until the next run, and
// the window keeps the upload's height. Secondary failures have nothing to add to the first.
void BackupRun::closeWhatIsOpen() {
    try {
        parts_.lookup.close();
    } catch (const std::exception&) {
    }
    try {
        if (parts_.upload.connected())
            parts_.upload.quit();
    } catch (const std::exception&) {
    }
    parts_.events.recovered();
}

// Today's archive is on the server already: only the next backup date is stored again.
void BackupRun::storeTheDateOnly(RunResult& result) {
    step_ = platform::FailureKind::StoreTable;
    parts_.storeTable.advanceNextBackupDate();
    uploadedUnstored_.reset();
    result.outcome = RunOutcome::Sent;
}

// What a run cut short left in the staging folder: the zip library's temporary files (the
// archive's name, "." and six letters or digits), final archives not yet under their name and
// staged table copies.
void BackupRun::removeLeftovers(RemoveFile removeFile) const {
    const std::string staging = config::stagingFolder();
    std::error_code error;
    if (std::filesystem::equivalent(platform::fsPath(parts_.storeTable.dataFolder()),
                                    platform::fsPath(staging), error))
        return; // the shop's own tables: the stages refuse such a data folder
    const auto remove = [&](const std::string& name) { removeFile(platform::joinPath(staging, name)); };
    for (const platform::DirectoryEntry& entry : platform::findEntries(staging, "*.zip.??????"))
        if (!entry.isDirectory && std::all_of(entry.name.end() - 6, entry.name.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c));
            }))
            remove(entry.name);
    for (const platform::DirectoryEntry& entry :
         platform::findEntries(staging, std::string("*.zip") + archive::kFinalCandidateSuffix))
        if (!entry.isDirectory)
            remove(entry.name);
    for (const char* pattern : {"*.ADT", "*.ADI", "*.ADM"})
        for (const platform::DirectoryEntry& entry : platform::findEntries(staging, pattern))
            if (!entry.isDirectory)
                remove(entry.name);
}

std::string BackupRun::intermediateArchive(const char* name) {
    return platform::joinPath(config::stagingFolder(), name);
}

void BackupRun::removeIntermediateArchive(const char* name) {
    const std::string path = intermediateArchive(name);
    if (const std::optional<std::string> refused = platform::removeFile(path))
        throw platform::Failure(platform::FailureKind::StagingFolder,
                                "Cannot delete \"" + path + "\", left by an earlier backup: " + *refused + ".",
                                {.subject = path, .ownWords = *refused});
}

void BackupRun::removeIntermediateArchivesQuietly() {
    for (const char* name : archive::kInnerArchives)
        platform::removeFile(intermediateArchive(name));
}

// Within the few seconds Windows gives at the session's end: one try for each file, no wait for a
// scanner's hold. A file the zip library holds open stays (Windows refuses to delete it) until the
// library, at the run's next event point, discards it, or the next run's start removes it with the
// other leftovers.
void BackupRun::abandon() {
    parts_.upload.abandon();
    for (const char* name : archive::kInnerArchives)
        platform::removeFileAtOnce(intermediateArchive(name));
    removeLeftovers(platform::removeFileAtOnce);
}

std::optional<std::string> BackupRun::dataFolderKeepingCopies() const {
    std::string dataFolder = parts_.storeTable.dataFolder();
    if (dataFolder == config::standardDataFolder())
        return std::nullopt;
    return dataFolder;
}

std::vector<std::string> BackupRun::archiveFolders() const {
    std::vector<std::string> folders = {config::stagingFolder()};
    if (const std::optional<std::string> dataFolder = dataFolderKeepingCopies())
        folders.push_back(*dataFolder);
    return folders;
}

void BackupRun::keepCopyInDataFolder(const std::string& finalArchive) const {
    const std::optional<std::string> dataFolder = dataFolderKeepingCopies();
    if (!dataFolder)
        return;
    const std::string copy = platform::joinPath(*dataFolder, config::fileNameInStaging(finalArchive));
    // The copy there may be the better one of the day, kept when the staging folder lost its own.
    if (archive::atLeastAsComplete(finalArchive, copy))
        copyReplacing(finalArchive, copy);
}

// Once the day's backup is on the server, the shop's disk keeps the newest month of its archives
// rather than every day's: some 50 MB a day in each folder would fill it within a year or two.
void BackupRun::removeOlderArchives(const std::string& finalArchive) const {
    for (const std::string& folder : archiveFolders()) {
        const archive::RetentionOutcome outcome =
            archive::removeOlderArchives(folder, config::fileNameInStaging(finalArchive));
        if (!outcome.removed.empty()) {
            std::string names;
            for (const std::string& name : outcome.removed)
                names += (names.empty() ? "" : ", ") + name;
            parts_.events.note("retention", "removed " + std::to_string(outcome.removed.size()) +
                                                " archive(s) of this shop older than the " +
                                                std::to_string(archive::kArchivesKept) + " newest from " +
                                                folder + ": " + names);
        }
        for (const std::string& refused : outcome.notRemoved)
            parts_.events.note("retention", "cannot remove the older archive " + refused);
    }
}

namespace {

std::string inGiB(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f GiB", static_cast<double>(bytes) / (1 << 30));
    return text;
}

} // namespace

// Before the run writes anything. What cannot be measured (the data folder unknown) is left to the
// stages, which report it as they always have.
void BackupRun::ensureRoomOnDisk() const {
    archive::ArchiveInput input;
    std::string archiveName;
    try {
        input = parts_.archives.measureInput();
        archiveName = parts_.archives.todaysArchiveName();
    } catch (const platform::Failure&) {
        return;
    }
    const std::uint64_t footprint = runFootprint(input);
    const DiskRoom room = makeRoom(config::stagingFolder(), archiveFolders(), archiveName, footprint);
    for (const std::string& path : room.removed)
        parts_.events.note("disk", "short of room: removed the older archive " + path);
    for (const std::string& refused : room.notRemoved)
        parts_.events.note("disk", "short of room: cannot remove the older archive " + refused);
    if (!room.enough)
        throw platform::Failure(platform::FailureKind::DiskRoom,
                                "Not enough free space for the backup on the disk of " + config::stagingFolder() +
                                    ": " + inGiB(room.free) + " free, " + inGiB(room.needed) + " needed (" +
                                    inGiB(footprint) + " for the backup's files, " + inGiB(kFreeSpaceKept) +
                                    " to stay free). Nothing was written; the backup is tried again later.",
                                {.subject = config::stagingFolder(),
                                 .freeBytes = room.free,
                                 .neededBytes = room.needed});
}

} // namespace vitrano::schedule
