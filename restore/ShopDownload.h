#pragma once

#include "config/Installation.h"
#include "crm/CrmSettings.h"
#include "platform/DateTime.h"
#include "restore/BackupArchive.h"
#include "restore/EntryCheck.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vitrano::restore {

// A shop's backup to fetch from the hosting FTP server and restore.
struct DownloadRequest {
    std::string taxId;                  // the shop's CNPJ or CPF, with or without punctuation
    std::string folder;                 // where to restore, as for restoreBackup
    std::optional<platform::Date> date; // the backup of that date; the newest complete one without one
    bool acceptIncomplete = false;      // restore a backup that lacks files its run could not read
};

// Where the shop's backups are and where a restore may not write.
struct DownloadSources {
    crm::CrmSettings crm;
    config::ServerAddress hosting;
    std::vector<std::string> liveFolders;
    // Called between the steps, while the servers are waited for and as the download and the restore
    // go on: what it throws abandons the work, and what was begun is removed (Ctrl+C).
    std::function<void()> checkpoint = [] {};
};

struct DownloadedBackup {
    std::string name; // the archive's name on the server
    Faults faults;    // empty once restored
    Completeness completeness; // what the restored backup lacks
};

// Finds the shop's remote folder in the CRM as the agent does, picks its backup on the hosting
// server, downloads it beside the folder, and checks and restores it there (restoreBackup); the
// downloaded file is removed however it ends. The steps are told on out; with progressBars, the
// download and the restore draw a bar each on err. The folder is checked first, so that a refused
// one costs no download. Throws Refusal, changing nothing, when the folder is refused or there is
// no such backup; platform::Failure when a server cannot be reached or the download fails.
DownloadedBackup downloadAndRestore(const DownloadRequest& request, const DownloadSources& sources,
                                    std::ostream& out, std::ostream& err, bool progressBars);

} // namespace vitrano::restore
