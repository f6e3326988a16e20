#pragma once

#include "restore/BackupArchive.h"
#include "restore/EntryCheck.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace vitrano::restore {

// A restore the support staff asked for that would put the shop's files at risk, or cannot begin.
class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The folders a restore never writes into: the point of sale's live data folders.
std::vector<std::string> liveDataFolders();

// A hidden name of this process beside the restore's folder, ".<folder's name>.<work>-<pid><extension>"
// ("D:/Restauro/.Mercado.baixando-4242.zip"): what a restore has begun stays on the folder's disk
// and in sight of whoever looks for it.
std::filesystem::path workPathBeside(const std::string& folder, const std::string& work,
                                     const std::string& extension = {});

// Throws Refusal when a restore into folder would be refused: one of liveFolders, a folder that
// holds files, or one whose parent does not exist.
void checkRestoreTarget(const std::string& folder, const std::vector<std::string>& liveFolders);

// Restores the final archive's tables into folder and its receipts into folder/XML. The folder must
// be new or empty and none of liveFolders; its parent must exist. Everything is unpacked and
// checked in a temporary folder beside it first, and takes the folder's name only when sound: the
// faults are returned and nothing is left behind otherwise. Throws Refusal, changing nothing, when
// the folder is refused or the unpacked files cannot be put in place.
Faults restoreBackup(const std::string& archivePath, const std::string& folder,
                     const std::vector<std::string>& liveFolders, const CheckProgress& progress = {});

} // namespace vitrano::restore
