#include "schedule/BackupRun.h"

#include <filesystem>

#include "platform/Failure.h"
#include "platform/Installation.h"

namespace vitrano::schedule {
namespace {

// Every occurrence of what removed from text.
std::string withoutAll(std::string text, const std::string& what) {
    for (auto at = text.find(what); !what.empty() && at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
    return text;
}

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

std::string nextBackupStatus(const std::string& dateText) { return "Próximo backup em " + dateText + " às 16h"; }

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

    auto& archives = parts_.archives;
    for (void (archive::ArchiveStages::*stage)() :
         {&archive::ArchiveStages::CompactaTabelas, &archive::ArchiveStages::LimpaPastaTemporaria,
          &archive::ArchiveStages::CompactaArquivosXML, &archive::ArchiveStages::MontaBackupFinal}) {
        stopIfEnding();
        (archives.*stage)();
    }
    const std::string finalArchive = archives.ZipFileName();

    parts_.statusLine.setText(kConnectingStatus);
    if (!parts_.lookup.lookup(parts_.storeTable).empty()) {
        stopIfEnding();
        const transfer::UploadOutcome outcome = parts_.upload.run(finalArchive, parts_.lookup.remoteFolder());
        stopIfEnding(); // an upload cut short by the exit ended as a failed transfer
        // A failed transfer leaves the date due, so that the next check tries again.
        if (outcome != transfer::UploadOutcome::Failed)
            parts_.storeTable.advanceNextBackupDate();
    }
    parts_.lookup.close();
    if (parts_.applyCompactHeight)
        parts_.applyCompactHeight();
    parts_.statusLine.setText(kFinishingStatus);

    keepCopyInDataFolder(finalArchive);
    std::error_code ignored;
    std::filesystem::remove(platform::joinPath(platform::stagingFolder(), "DADOS.zip"), ignored);
    std::filesystem::remove(platform::joinPath(platform::stagingFolder(), "XML.zip"), ignored);

    if (forced) {
        forcedBackup = "N";
        parts_.timer.setEnabled(true);
    }
}

void BackupRun::keepCopyInDataFolder(const std::string& finalArchive) const {
    const std::string dataFolder = parts_.storeTable.dataFolder();
    if (dataFolder == platform::standardDataFolder())
        return;
    const std::string fileName = withoutAll(finalArchive, platform::stagingPrefix());
    copyReplacing(finalArchive, platform::joinPath(dataFolder, fileName));
}

} // namespace vitrano::schedule
