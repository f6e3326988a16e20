#pragma once

#include "archive/ArchiveCheck.h"
#include "archive/ArchiveStages.h"
#include "archive/DeclaredSize.h"
#include "archive/TableCopy.h"
#include "archive/ZipWriter.h"
#include "platform/DateTime.h"
#include "platform/EventLoop.h"

#include <functional>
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

// The shop whose files are archived, asked when a stage needs it: the folder of its tables (with the
// receipts' subfolder) and its company name for the final archive's name. Either may throw.
struct ShopSource {
    std::function<std::string()> dataFolder;
    std::function<std::string()> companyName;
};

// Builds the backup's archives in the staging folder: the data folder's tables (settled copies,
// CEP tables left out) into DADOS.zip, the CF-e receipts into XML.zip, and both into the dated
// final archive. Each archive is read back before it counts. A file that cannot be read or staged
// is left out and the stage goes on; an archive that cannot be written or fails its check is
// reported (archiveFailure) and the stage goes on. The final archive is written beside an earlier
// one of the day and takes its name only when it lacks no more files than that one. Only asking for
// the shop (reading its store record) and the exit command end a stage early. Each step is told to
// stepBegan as it begins; the event loop runs while the stages work.
class ArchiveBuilder final : public ArchiveStages {
public:
    ArchiveBuilder(ShopSource shop, std::function<void(ArchiveStep)> stepBegan,
                   platform::EventLoop& eventLoop, const platform::Clock& clock, DeclaredSize declaredSize,
                   TableCopyLimits copyLimits = {});

    void writeTablesArchive() override;
    void cleanStagedTables() override;
    void writeReceiptsArchive() override;
    void writeFinalArchive() override;
    std::string finalArchivePath() const override { return archivePath_; }
    FinalArchive finalArchive() const override { return finalArchive_; }
    std::vector<platform::Failure> leftOut() const override { return leftOut_; }
    std::optional<platform::Failure> archiveFailure() const override { return archiveFailure_; }
    std::vector<std::string> tablesCutToHeader() const override { return cutToHeader_; }
    ArchiveInput measureInput() const override;
    std::string todaysArchiveName() const override;

private:
    // Copies one table into the staging folder and returns the staged path; none when the copy
    // failed (the table is then left out).
    std::optional<std::string> stageTable(const std::string& dataFolder, const std::string& name);
    // Writes an intermediate archive of the files and reads it back; a file that cannot be read is
    // left out, an archive that fails is reported and removed.
    void writeChecked(const char* archiveName, const std::vector<std::string>& files);
    // The final archive under a name of its own, read back; empty when it failed.
    std::optional<std::string> writeFinalCandidate(const std::string& finalPath);
    void archiveFailed(const platform::Failure& failure);

    ShopSource shop_;
    std::function<void(ArchiveStep)> stepBegan_;
    platform::EventLoop& eventLoop_;
    const platform::Clock& clock_;
    DeclaredSize declaredSize_;
    TableCopyLimits copyLimits_;
    archive::ZipWriter zipWriter_;
    std::string archivePath_; // the archive the stage writes; the final one's once the last stage ran
    FinalArchive finalArchive_ = FinalArchive::None;
    // All since the run's first stage.
    std::vector<platform::Failure> leftOut_;
    std::size_t filesLeftOut_ = 0; // what the final archive's comment counts: a failed archive's every file
    std::vector<std::string> namesLeftOut_; // and names, as a restore would place them ("XML/CFe1.xml")
    std::optional<platform::Failure> archiveFailure_;
    std::vector<std::string> cutToHeader_;
    std::map<std::string, CheckedFile> checked_; // the intermediate archives that passed their check
};

} // namespace vitrano::archive
