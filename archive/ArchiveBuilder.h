#pragma once

#include "archive/ArchiveCheck.h"
#include "archive/ArchiveStages.h"
#include "archive/DeclaredSize.h"
#include "archive/TableCopy.h"
#include "archive/ZipWriter.h"
#include "platform/DateTime.h"
#include "platform/Desktop.h"
#include "store/StoreTable.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vitrano::archive {

// The final archive's file name: "BACKUP_Vitrano_" + ddMMyyyy + "_" + company + ".zip", with
// blanks and every character a Windows file name cannot hold taken out of the company, and the
// company cut so that the whole name stays within kFinalArchiveNameLimit characters.
inline constexpr std::size_t kFinalArchiveNameLimit = 120;
std::string finalArchiveName(const platform::Date& today, const std::string& companyName);

// Builds the backup's archives in the staging folder: the data folder's tables (settled copies,
// CEP tables left out) into DADOS.zip, the CF-e receipts into XML.zip, and both into the dated
// final archive. Each archive is read back before it counts. A file that cannot be read or staged
// is left out and the stage goes on; an archive that cannot be written or fails its check is
// reported (archiveFailure) and the stage goes on. The final archive is written beside an earlier
// one of the day and takes its name only when it lacks no more files than that one. Only reading
// the store record and the exit command end a stage early.
class ArchiveBuilder final : public ArchiveStages {
public:
    ArchiveBuilder(store::StoreTable& Table1, platform::StatusLine& StatusBar1,
                   platform::EventLoop& Application, const platform::Clock& clock, DeclaredSize declaredSize,
                   TableCopyLimits copyLimits = {});

    void CompactaTabelas() override;
    void LimpaPastaTemporaria() override;
    void CompactaArquivosXML() override;
    void MontaBackupFinal() override;
    std::string ZipFileName() const override { return zipFileName_; }
    FinalArchive finalArchive() const override { return finalArchive_; }
    std::vector<std::string> leftOut() const override { return leftOut_; }
    std::optional<std::string> archiveFailure() const override { return archiveFailure_; }
    std::vector<std::string> tablesCutToHeader() const override { return cutToHeader_; }

private:
    // Copies one table into the staging folder and returns the staged path; none when the copy
    // failed (the table is then left out).
    std::optional<std::string> stageTable(const std::string& name);
    // Writes an intermediate archive of the files and reads it back; a file that cannot be read is
    // left out, an archive that fails is reported and removed.
    void writeChecked(const char* archiveName, const std::vector<std::string>& files);
    // The final archive under a name of its own, read back; empty when it failed.
    std::optional<std::string> writeFinalCandidate(const std::string& finalPath);
    void archiveFailed(const std::string& message);

    store::StoreTable& Table1;
    platform::StatusLine& StatusBar1;
    platform::EventLoop& Application;
    const platform::Clock& clock_;
    DeclaredSize declaredSize_;
    TableCopyLimits copyLimits_;
    archive::ZipWriter zipWriter_;
    std::string zipFileName_;
    FinalArchive finalArchive_ = FinalArchive::None;
    // All since the run's first stage.
    std::vector<std::string> leftOut_;
    std::size_t filesLeftOut_ = 0; // what the final archive's comment counts: a failed archive's every file
    std::optional<std::string> archiveFailure_;
    std::vector<std::string> cutToHeader_;
    std::map<std::string, CheckedFile> checked_; // the intermediate archives that passed their check
};

} // namespace vitrano::archive
