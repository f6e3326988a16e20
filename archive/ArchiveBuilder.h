#pragma once

#include "archive/ArchiveStages.h"
#include "archive/ZipWriter.h"
#include "platform/DateTime.h"
#include "platform/Desktop.h"
#include "store/StoreTable.h"

#include <optional>
#include <string>
#include <vector>

namespace vitrano::archive {

// The final archive's file name: "BACKUP_Vitrano_" + ddMMyyyy + "_" + company + ".zip", with
// blanks and every character a Windows file name cannot hold taken out of the company, and the
// company cut so that the whole name stays within kFinalArchiveNameLimit characters.
inline constexpr std::size_t kFinalArchiveNameLimit = 120;
std::string finalArchiveName(const platform::Date& today, const std::string& companyName);

// Builds the backup's archives in the staging folder: the data folder's tables (staged copies,
// CEP tables left out) into DADOS.zip, the CF-e receipts into XML.zip, and both into the dated
// final archive. A failed archive or staging copy is shown in the zip error dialog and the
// stage goes on; only reading the store record and the exit command end a stage early.
class ArchiveBuilder final : public ArchiveStages {
public:
    ArchiveBuilder(store::StoreTable& Table1, platform::StatusLine& StatusBar1,
                   platform::EventLoop& Application, platform::MessageBoxes& messageBoxes,
                   const platform::Clock& clock);

    void CompactaTabelas() override;
    void LimpaPastaTemporaria() override;
    void CompactaArquivosXML() override;
    void MontaBackupFinal() override;
    std::string ZipFileName() const override { return zipFileName_; }
    std::vector<std::string> leftOut() const override { return leftOut_; }

private:
    // Copies one table into the staging folder and returns the staged path; none when the copy
    // failed (the table is then left out).
    std::optional<std::string> stageTable(const std::string& name);
    // Adds the files to the archive, leaving out those that cannot be read; a failed add goes to
    // the zip error dialog.
    void addToArchive(const std::string& archivePath, const std::vector<std::string>& files);
    // The run's first zip error is shown in the dialog; every one is kept among what is left out.
    void zipError(const std::string& message);

    store::StoreTable& Table1;
    platform::StatusLine& StatusBar1;
    platform::EventLoop& Application;
    platform::MessageBoxes& messageBoxes_;
    const platform::Clock& clock_;
    archive::ZipWriter zipWriter_;
    std::string zipFileName_;
    std::vector<std::string> leftOut_; // since the run's first stage
    bool errorShown_ = false;          // a run shows one zip error dialog at most
};

} // namespace vitrano::archive
