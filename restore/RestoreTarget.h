#pragma once

#include "restore/BackupArchive.h"
#include "restore/EntryCheck.h"
#include "restore/Messages.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vitrano::restore {

// A backup that lacks files its run could not read, restored only when the support staff accept it:
// the sentence names what is missing and the option that restores the rest.
class IncompleteBackup : public Refusal {
public:
    using Refusal::Refusal;
};

// What a restore gave: the archive's faults (nothing restored when there are any) and what it lacks.
struct RestoreResult {
    Faults faults;
    Completeness completeness;
};

// Whether folder is one of the point of sale's live data folders, however it is spelled.
bool isLiveDataFolder(const std::string& folder, const std::vector<std::string>& liveFolders);

// The folders a restore never writes into: the point of sale's live data folders.
std::vector<std::string> liveDataFolders();

// The hidden name of the download of one archive beside the restore's folder,
// ".<folder's name>.baixando.<archive name>" ("D:/Restauro/.Mercado.baixando.BACKUP_….zip"): one cut
// short stays there, and the next download of the same archive for the same folder continues it.
std::filesystem::path downloadPathBeside(const std::string& folder, const std::string& archiveName);

// Throws Refusal when a restore into folder would be refused: a folder that holds files (one of
// liveFolders too: it is taken only when empty), or one whose parent does not exist.
void checkRestoreTarget(const std::string& folder, const std::vector<std::string>& liveFolders);

// Restores the final archive's tables into folder and its receipts into folder/XML. The folder must
// be new or empty and none of liveFolders; its parent must exist. Everything is unpacked and
// checked in a temporary folder beside it first, once the disk is known to have room for the files
// the archives declare (Refusal otherwise), and takes the folder's name only when sound: the
// faults are returned and nothing is left behind otherwise. Throws Refusal, changing nothing, when
// the folder is refused or the unpacked files cannot be put in place. An archive that lacks files its
// run could not read (backupCompleteness) is restored only with acceptIncomplete; without it,
// IncompleteBackup is thrown before anything is written.
Faults restoreBackup(const std::string& archivePath, const std::string& folder,
                     const std::vector<std::string>& liveFolders, const CheckProgress& progress = {},
                     bool acceptIncomplete = false);

// What an incomplete backup lacks: its files' names, or their number when it does not tell them.
std::string missingText(const Completeness& completeness);

// The sentence that tells an incomplete backup was not restored, naming what it lacks.
std::string incompleteRefusal(const std::string& name, const Completeness& completeness);

} // namespace vitrano::restore
