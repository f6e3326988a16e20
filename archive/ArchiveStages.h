#pragma once

#include "platform/Failure.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vitrano::archive {

// The intermediate archives, in the staging folder.
inline constexpr char kTablesArchive[] = "DADOS.zip";
inline constexpr char kXmlArchive[] = "XML.zip";
// The archives inside the final archive, in the order they are written, checked and listed: the
// one table every part that writes, removes or reads them goes by.
inline constexpr const char* kInnerArchives[] = {kTablesArchive, kXmlArchive};
// The final archive is written under its name and this suffix, then takes its name.
inline constexpr char kFinalCandidateSuffix[] = ".novo";

// The steps of the archive stages, each told as it begins: the tables by kind (*.ADT, *.ADI, *.ADM),
// the clean-up of their staged copies, the CF-e receipts.
enum class ArchiveStep { TablesAdt, TablesAdi, TablesAdm, Cleanup, Receipts };

// "tables *.ADT", "tables *.ADI", "tables *.ADM", "cleanup", "receipts": for records and measurements.
constexpr const char* stepName(ArchiveStep step) {
    switch (step) {
    case ArchiveStep::TablesAdt:
        return "tables *.ADT";
    case ArchiveStep::TablesAdi:
        return "tables *.ADI";
    case ArchiveStep::TablesAdm:
        return "tables *.ADM";
    case ArchiveStep::Cleanup:
        return "cleanup";
    case ArchiveStep::Receipts:
        return "receipts";
    }
    return "";
}

// What stands under the final archive's name once the final stage has run.
enum class FinalArchive {
    None,                // no archive of this run: the tables archive or the final one failed
    ThisRuns,            // this run's archive, written and read back
    EarlierMoreComplete, // an earlier archive of the day that lacks fewer files; this run's was discarded
};

// The files in the data folder the stages would archive as it stands, in bytes.
struct ArchiveInput {
    std::uint64_t tableBytes = 0;   // the tables, without the postal-code tables
    std::uint64_t receiptBytes = 0; // the receipts of its XML subfolder
};

// The archive stages a backup run calls, in this order: the tables archive, the clean-up of the
// staged copies, the XML archive, and the dated final archive holding both. Every archive is read
// back before it counts; a failed one is reported, never shown: the run decides what to tell.
class ArchiveStages {
public:
    virtual ~ArchiveStages() = default;
    virtual void writeTablesArchive() = 0;
    virtual void cleanStagedTables() = 0;
    virtual void writeReceiptsArchive() = 0;
    virtual void writeFinalArchive() = 0;
    // The final archive's full path, once writeFinalArchive has run.
    virtual std::string finalArchivePath() const = 0;
    virtual FinalArchive finalArchive() const = 0;
    // What this run's archives lack, each with the reason: files that could not be read or
    // staged (FailureKind::FileUnreadable, the file's path the subject), archives that could not be
    // written or failed their check. Empty when the archives hold everything.
    virtual std::vector<platform::Failure> leftOut() const = 0;
    // The first archive of this run that could not be written or failed its check, with the cause.
    virtual std::optional<platform::Failure> archiveFailure() const = 0;
    // Tables the point of sale kept writing through every copy: archived as their header declares
    // them, the records appended meanwhile left for the next backup.
    virtual std::vector<std::string> tablesCutToHeader() const = 0;
    // Before the stages: what they would archive, and the name today's final archive takes. Either
    // may throw as the stages do (a data folder that cannot be named).
    virtual ArchiveInput measureInput() const = 0;
    virtual std::string todaysArchiveName() const = 0;
};

} // namespace vitrano::archive
