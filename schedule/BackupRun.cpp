#include "schedule/BackupRun.h"

#include "archive/Completeness.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/Installation.h"
#include "platform/ScopeExit.h"
#include "schedule/StagingLock.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace vitrano::schedule {
namespace {

// Copies source over target through a temporary file beside the target, so that a copy cut
// short (a full disk) never leaves a truncated archive under the target's name. Failures are
// not reported: the copy is a convenience beside the uploaded archive.
void copyReplacing(const std::filesystem::path& source, const std::filesystem::path& target) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(source, error))
        return;
    std::filesystem::path partial = target;
    partial += ".partial";
    std::filesystem::copy_file(source, partial, std::filesystem::copy_options::overwrite_existing, error);
    if (!error)
        std::filesystem::rename(partial, target, error);
    if (error)
        std::filesystem::remove(partial, error);
}

} // namespace

std::string nextBackupStatus(const std::string& dateText) {
    return "Próximo backup em " + dateText + " às 16h";
}

void BackupRun::stopIfEnding() const {
    if (parts_.eventLoop.terminationRequested())
        throw platform::SilentAbort();
}

RunOutcome BackupRun::execute(std::string& forcedBackup) {
    if (!parts_.internet.connected()) {
        parts_.statusLine.setText(kNoConnectionStatus);
        return RunOutcome::NotStarted;
    }
    const StagingLock lock(platform::stagingFolder());
    if (lock.heldElsewhere()) {
        log("no backup", "another agent on this computer is backing up into " + platform::stagingFolder() +
                             "; this one waits for its next check");
        return RunOutcome::NotStarted;
    }
    // Decided once: showing the window during the run must not make it forget the timer.
    const bool forced = forcedBackup == "S";
    RunSummary summary;
    summary.started = parts_.clock.now();
    summary.forced = forced;
    if (uploadedUnstored_ && *uploadedUnstored_ != summary.started.date)
        uploadedUnstored_.reset(); // a new day: a new archive
    try {
        if (uploadedUnstored_ && !forced)
            storeTheDateOnly(summary);
        else
            runStages(forced, summary);
    } catch (const platform::SilentAbort&) {
        summary.failure = "the agent was ended during the backup";
        report(summary);
        throw;
    } catch (const std::exception& failure) {
        summary.failure = failure.what();
        report(summary);
        throw;
    }
    report(summary);
    if (forced) {
        forcedBackup = "N";
        parts_.timer.setEnabled(true);
    }
    return summary.sent ? RunOutcome::Sent : RunOutcome::Failed;
}

void BackupRun::runStages(bool forced, RunSummary& summary) {
    if (forced)
        parts_.timer.setEnabled(false);
    parts_.notices.balloonNotice(kStartingBalloon);
    // Left by a run that ended early, they must never pass for this run's.
    removeIntermediateArchive(archive::kTablesArchive);
    removeIntermediateArchive(archive::kXmlArchive);
    removeLeftovers();
    // However the run ends, its intermediate archives do not outlive it.
    const platform::ScopeExit removeIntermediates([] {
        std::error_code ignored;
        std::filesystem::remove(platform::fsPath(intermediateArchive(archive::kTablesArchive)), ignored);
        std::filesystem::remove(platform::fsPath(intermediateArchive(archive::kXmlArchive)), ignored);
    });

    buildArchives(summary);
    reportArchives(summary);
    const std::string finalArchive = parts_.archives.ZipFileName();
    const std::size_t leftOut = parts_.archives.leftOut().size();
    const bool earlierKept = parts_.archives.finalArchive() == archive::FinalArchive::EarlierMoreComplete;
    if (parts_.archives.finalArchive() == archive::FinalArchive::ThisRuns)
        uploaded_.reset(); // whatever went under this name before, it is not this archive
    // The day's earlier archive, when complete, is as good a backup of the day as a complete run's.
    const bool complete = earlierKept ? archive::filesLeftOutOf(finalArchive) == 0 : leftOut == 0;
    if (const std::optional<std::string> why = whyNotUploaded(summary, complete))
        failedWithoutUpload(*why, summary);
    else
        uploadAndAdvance(finalArchive, complete, summary);
    if (earlierKept && summary.bytesSent > 0)
        log("kept", "this run's archive lacks " + std::to_string(leftOut) +
                        " file(s); today's earlier archive " + finalArchive +
                        ", which lacks fewer, stays and went to the server in its place");
    if (earlierKept && !summary.sent && summary.failure.empty())
        summary.failure = "this run's archive lacks " + std::to_string(leftOut) +
                          " file(s); today's earlier archive " + finalArchive +
                          ", which lacks fewer, stays and went to the server in its place";
    if (leftOut != 0 && !summary.sent && summary.failure.empty())
        summary.failure = std::to_string(leftOut) +
                          " file(s) left out of the archives: " + parts_.archives.leftOut().front();
    parts_.lookup.close();
    if (parts_.applyCompactHeight)
        parts_.applyCompactHeight();
    parts_.statusLine.setText(kFinishingStatus);

    if (parts_.archives.finalArchive() == archive::FinalArchive::ThisRuns)
        keepCopyInDataFolder(finalArchive);
}

void BackupRun::reportArchives(RunSummary& summary) {
    for (const std::string& file : parts_.archives.leftOut())
        log("left out", file);
    summary.tablesCutToHeader = parts_.archives.tablesCutToHeader();
    for (const std::string& table : summary.tablesCutToHeader)
        log("cut to header",
            table + ": the point of sale kept writing it through every copy; archived with the "
                    "records its header counts, those added meanwhile come with the next backup");
    summary.archiveFailure = parts_.archives.archiveFailure();
}

// Why the archive under the final name does not go to the server, if it does not. The day's earlier
// archive, kept because this run's lacks more, goes in its place unless it went already: the server
// then has the best archive of the day even when the earlier run's upload failed.
std::optional<std::string> BackupRun::whyNotUploaded(const RunSummary& summary, bool complete) const {
    const auto& archives = parts_.archives;
    const std::size_t leftOut = archives.leftOut().size();
    switch (archives.finalArchive()) {
    case archive::FinalArchive::None:
        return archives.archiveFailure().value_or("no final archive was made");
    case archive::FinalArchive::EarlierMoreComplete:
        if (uploaded_ && uploaded_->day == summary.started.date &&
            uploaded_->archive == archives.ZipFileName())
            return "this run's archive lacks " + std::to_string(leftOut) +
                   " file(s); today's earlier archive " + archives.ZipFileName() +
                   " lacks fewer and stays, here and on the server";
        break;
    case archive::FinalArchive::ThisRuns:
        break;
    }
    if (!complete && incompleteUploads_.day == summary.started.date &&
        incompleteUploads_.count >= kIncompleteUploadsPerDay)
        return "this run's archive lacks " + std::to_string(leftOut) + " file(s), and " +
               std::to_string(kIncompleteUploadsPerDay) +
               " incomplete archives went to the server today already: it is kept in the staging folder only";
    return std::nullopt;
}

void BackupRun::failedWithoutUpload(const std::string& why, RunSummary& summary) {
    summary.failure = why;
    parts_.notices.balloonNotice(ftp::kFailureBalloon);
    parts_.statusLine.setText(ftp::kRetryStatus);
}

void BackupRun::buildArchives(RunSummary& summary) {
    using Stages = archive::ArchiveStages;
    auto& archives = parts_.archives;
    const struct {
        void (Stages::*run)();
        const char* name;
        std::function<std::string()> archive; // the archive the stage writes, if any
    } stages[] = {
        {&Stages::CompactaTabelas, "tables", [] { return intermediateArchive(archive::kTablesArchive); }},
        {&Stages::LimpaPastaTemporaria, "cleanup", nullptr},
        {&Stages::CompactaArquivosXML, "receipts", [] { return intermediateArchive(archive::kXmlArchive); }},
        {&Stages::MontaBackupFinal, "final",
         [&archives] {
             return archives.finalArchive() == archive::FinalArchive::ThisRuns ? archives.ZipFileName()
                                                                               : std::string();
         }},
    };
    for (const auto& stage : stages) {
        stopIfEnding();
        const auto began = std::chrono::steady_clock::now();
        (archives.*stage.run)();
        RunSummary::Stage done{
            stage.name,
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began),
            std::nullopt};
        std::error_code missing;
        if (stage.archive)
            if (const std::string path = stage.archive(); !path.empty())
                if (const auto size = std::filesystem::file_size(platform::fsPath(path), missing); !missing)
                    done.bytes = static_cast<std::int64_t>(size);
        summary.stages.push_back(std::move(done));
    }
}

void BackupRun::uploadAndAdvance(const std::string& finalArchive, bool complete, RunSummary& summary) {
    stopIfEnding();
    parts_.statusLine.setText(kConnectingStatus);
    const std::string folder = parts_.lookup.lookup([this] { return parts_.storeTable.taxId(); });
    summary.remoteFolder = folder;
    if (folder.empty()) {
        failedWithoutUpload(
            "the CRM names no remote folder for the CNPJ \"" + parts_.storeTable.taxId() + "\"", summary);
        return;
    }
    stopIfEnding();
    const auto began = std::chrono::steady_clock::now();
    const ftp::UploadOutcome outcome =
        parts_.upload.run(finalArchive, parts_.lookup.remoteFolder(), complete);
    summary.transferDuration =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    const ftp::TransferReport transfer = parts_.upload.lastTransfer();
    summary.bytesSent = transfer.bytesSent;
    if (!transfer.note.empty())
        log("upload", transfer.note);
    stopIfEnding(); // an upload cut short by the exit ended as a failed transfer
    // A failed transfer leaves the date due, so that the next check tries again.
    if (outcome == ftp::UploadOutcome::Failed) {
        summary.failure = transfer.failure;
        return;
    }
    if (outcome == ftp::UploadOutcome::NotConnected) {
        // Nothing went out: the date stays due, as after every other failure.
        summary.failure = "the FTP server was left without a connection";
        return;
    }
    uploaded_ = Uploaded{summary.started.date, finalArchive};
    if (!complete) {
        if (incompleteUploads_.day != summary.started.date)
            incompleteUploads_ = {summary.started.date, 0};
        ++incompleteUploads_.count;
        return; // the date stays due: the files left out are backed up at the next attempt
    }
    try {
        parts_.storeTable.advanceNextBackupDate();
    } catch (...) {
        // Today's archive is on the server: later checks only try to store the date again.
        uploadedUnstored_ = summary.started.date;
        throw;
    }
    summary.sent = true;
}

// Today's archive is on the server already: only the next backup date is stored again.
void BackupRun::storeTheDateOnly(RunSummary& summary) {
    parts_.storeTable.advanceNextBackupDate();
    uploadedUnstored_.reset();
    summary.sent = true;
}

// What a run cut short left in the staging folder: the zip library's temporary files (the
// archive's name, "." and six letters or digits), final archives not yet under their name and
// staged table copies.
void BackupRun::removeLeftovers() const {
    const std::string staging = platform::stagingFolder();
    std::error_code error;
    if (std::filesystem::equivalent(platform::fsPath(parts_.storeTable.dataFolder()),
                                    platform::fsPath(staging), error))
        return; // the shop's own tables: the stages refuse such a data folder
    const auto remove = [&](const std::string& name) {
        std::filesystem::remove(platform::fsPath(platform::joinPath(staging, name)), error);
    };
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

void BackupRun::log(const std::string& kind, const std::string& text) const {
    if (parts_.log)
        parts_.log(kind, text);
}

void BackupRun::report(const RunSummary& summary) const {
    if (parts_.runEnded)
        parts_.runEnded(summary);
}

std::string BackupRun::intermediateArchive(const char* name) {
    return platform::joinPath(platform::stagingFolder(), name);
}

void BackupRun::removeIntermediateArchive(const char* name) {
    const std::string path = intermediateArchive(name);
    std::error_code error;
    std::filesystem::remove(platform::fsPath(path), error);
    if (std::filesystem::exists(platform::fsPath(path)))
        throw platform::Failure("Cannot delete \"" + path + "\", left by an earlier backup: " +
                                (error ? error.message() : "it is still there") + ".");
}

void BackupRun::keepCopyInDataFolder(const std::string& finalArchive) const {
    const std::string dataFolder = parts_.storeTable.dataFolder();
    if (dataFolder == platform::standardDataFolder())
        return;
    const std::string copy = platform::joinPath(dataFolder, platform::fileNameInStaging(finalArchive));
    // The copy there may be the better one of the day, kept when the staging folder lost its own.
    if (archive::atLeastAsComplete(finalArchive, copy))
        copyReplacing(platform::fsPath(finalArchive), platform::fsPath(copy));
}

} // namespace vitrano::schedule
