/*
 * Builds the paths of the per-user log file and the last-result file under the staging folder, and
 * wires the installed agent's real components into one Components value. The clock and the store
 * table are made first, because later components take references to them. The archive builder
 * reads the data folder and company name from the table through lambdas, and reports its steps to
 * the form's presenter. Moving the unique_ptrs out of c does not move what they point to, so these
 * references stay valid for as long as the components live.
 */
#include "app/AgentComponents.h"

#include "archive/ArchiveBuilder.h"
#include "config/Installation.h"
#include "crm/CrmLookup.h"
#include "ftp/FtpUpload.h"
#include "platform/Environment.h"
#include "platform/SystemPaths.h"
#include "store/AdsStoreTable.h"
#include "store/AdtFormat.h"

#include <algorithm>
#include <string_view>

namespace vitrano::app {

// One file per user: two sessions' agents must not rotate each other's file.
std::string agentLogFile() {
    std::string user = platform::userName();
    // Each character Windows forbids in file names becomes '_', so the user name "a/b" gives
    // "BackupVitrano-a_b.log".
    std::replace_if(
        user.begin(), user.end(),
        [](char c) { return std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos; }, '_');
    // An empty user name falls back to the plain name with no suffix.
    return platform::joinPath(platform::joinPath(config::stagingFolder(), "Log"),
                              user.empty() ? "BackupVitrano.log" : "BackupVitrano-" + user + ".log");
}

std::string lastResultFile() {
    return platform::joinPath(config::stagingFolder(), "BackupVitrano.state");
}

Components makeAgentComponents(TBackupForm1& form, platform::Desktop& desktop,
                               const std::string& adsIniFolder, AgentLog& log) {
    Components c;
    // Captures the AgentLog by reference, so the log must outlive the components and every copy of
    // this function.
    c.log = [&log](const std::string& kind, const std::string& text) { log.write(kind, text); };
    c.lastResultFile = lastResultFile();
    c.testSwitchesSet = !config::testSwitchesSet().empty();
    c.clock = std::make_unique<platform::SystemClock>();
    c.internet = platform::systemInternetConnection();
    // The table is built before the archive builder, whose lambdas read it.
    c.Table1 = std::make_unique<store::AdsStoreTable>(*c.clock, adsIniFolder);
    c.ZipMaster1 = std::make_unique<archive::ArchiveBuilder>(
        archive::ShopSource{[&table = *c.Table1] { return table.dataFolder(); },
                            [&table = *c.Table1] { return table.companyName(); }},
        [&form](archive::ArchiveStep step) { form.presenter().archiveStep(step); }, form.Application,
        *c.clock, store::adtDeclaredFileSize);
    c.Zeos_FB_CRM = std::make_unique<crm::CrmLookup>(crm::installedCrmSettings(),
                                                     net::runningEventLoop(desktop.eventLoop()), c.log);
    c.IdFTP1 = std::make_unique<ftp::FtpUpload>(
        desktop.eventLoop(), config::ftpServer(),
        ftp::FtpUploadOptions{.knownServers = std::make_shared<ftp::KnownServers>(config::knownServersFile())});
    return c;
}

} // namespace vitrano::app
