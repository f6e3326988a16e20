#pragma once

#include "restore/EntryCheck.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The final archive of a backup, BACKUP_Vitrano_<ddMMyyyy>_<company>.zip: the tables archive
// DADOS.zip and the receipts archive XML.zip inside it.
namespace vitrano::restore {

// Where a restore puts the inner archives' files.
struct UnpackFolders {
    std::string tables;   // DADOS.zip's
    std::string receipts; // XML.zip's
};

// Told, as the inner archives' entries are read, how many of their bytes are done of how many.
// Called from the checking threads, one call at a time.
using CheckProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Reads every entry of the final archive and of both inner archives through the decompressor
// (see EntryChecker), the inner archives where they lie in the final one (in memory only when it
// compresses them), their entries spread over one thread per core. Given folders, the inner
// archives' files are written there as they are read: whatever the result, the caller owns what
// was written. Empty when the archive is sound. Throws Refusal when the archive is no file
// (missing) or a file cannot be written into the folders.
Faults checkBackup(const std::string& archivePath,
                   const std::optional<UnpackFolders>& unpackInto = std::nullopt,
                   const CheckProgress& progress = {});

// What a backup lacks, as its final archive's comment tells: the files its run could not read in the
// shop. Their names come with archives written since the comment names them; older ones give the number.
struct Completeness {
    std::size_t filesLeftOut = 0;
    std::vector<std::string> missing; // as restored: "Vendas.ADT", "XML/CFe1.xml"
};
Completeness backupCompleteness(const std::string& archivePath);

// The bytes a restore of the archive writes, as the inner archives' directories declare them, read
// without their data. An inner archive compressed inside the final one (not the agent's way) counts
// by its own size, as its directory cannot be read without inflating it. Throws platform::Failure
// when the final archive cannot be opened.
std::uint64_t declaredRestoreSize(const std::string& archivePath);

// The inner archives' entries, in the archive's order; faults that keep an inner archive from
// being listed go to faults.
std::vector<EntryInfo> listBackup(const std::string& archivePath, Faults& faults);

} // namespace vitrano::restore
