#include "schedule/BackupRun.h"

#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/Installation.h"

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

void BackupRun::execute(std::string& forcedBackup) {
    if (!parts_.internet.connected()) {
        parts_.statusLine.setText(kNoConnectionStatus);
        return;
    }
    // Decided once: showing the window during the run must not make it forget the timer.
    const bool forced = forcedBackup == "S";
    if (forced)
        parts_.timer.setEnabled(false);
    parts_.notices.balloonNotice(kStartingBalloon);
    // Left by a run that ended early, they must never pass for this run's.
    removeIntermediateArchive(archive::kTablesArchive);
    removeIntermediateArchive(archive::kXmlArchive);

    auto& archives = parts_.archives;
    bool tablesArchived = false;
    for (void (archive::ArchiveStages::*stage)() :
         {&archive::ArchiveStages::CompactaTabelas, &archive::ArchiveStages::LimpaPastaTemporaria,
          &archive::ArchiveStages::CompactaArquivosXML, &archive::ArchiveStages::MontaBackupFinal}) {
        stopIfEnding();
        (archives.*stage)();
        if (stage == &archive::ArchiveStages::CompactaTabelas)
            tablesArchived =
                std::filesystem::exists(platform::fsPath(intermediateArchive(archive::kTablesArchive)));
    }
    const std::string finalArchive = archives.ZipFileName();

    if (tablesArchived) {
        uploadAndAdvance(finalArchive);
    } else {
        // The zip error dialog told why; without this run's tables the final archive is no backup
        // of the shop: it is neither uploaded nor kept, and the date stays due.
        parts_.notices.balloonNotice(transfer::kFailureBalloon);
        parts_.statusLine.setText(transfer::kRetryStatus);
    }
    parts_.lookup.close();
    if (parts_.applyCompactHeight)
        parts_.applyCompactHeight();
    parts_.statusLine.setText(kFinishingStatus);

    if (tablesArchived)
        keepCopyInDataFolder(finalArchive);
    std::error_code ignored;
    std::filesystem::remove(platform::fsPath(intermediateArchive(archive::kTablesArchive)), ignored);
    std::filesystem::remove(platform::fsPath(intermediateArchive(archive::kXmlArchive)), ignored);

    if (forced) {
        forcedBackup = "N";
        parts_.timer.setEnabled(true);
    }
}

void BackupRun::uploadAndAdvance(const std::string& finalArchive) {
    parts_.statusLine.setText(kConnectingStatus);
    if (parts_.lookup.lookup(parts_.storeTable).empty())
        return;
    stopIfEnding();
    const transfer::UploadOutcome outcome = parts_.upload.run(finalArchive, parts_.lookup.remoteFolder());
    stopIfEnding(); // an upload cut short by the exit ended as a failed transfer
    // A failed transfer leaves the date due, so that the next check tries again.
    if (outcome != transfer::UploadOutcome::Failed)
        parts_.storeTable.advanceNextBackupDate();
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
    copyReplacing(
        platform::fsPath(finalArchive),
        platform::fsPath(platform::joinPath(dataFolder, platform::fileNameInStaging(finalArchive))));
}

} // namespace vitrano::schedule
