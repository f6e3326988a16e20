#pragma once

#include "archive/ArchiveStages.h"
#include "crm/DestinationLookup.h"
#include "ftp/Upload.h"
#include "platform/DateTime.h"
#include "platform/Desktop.h"
#include "platform/InternetConnection.h"
#include "schedule/RunSummary.h"
#include "store/StoreTable.h"

#include <functional>
#include <optional>
#include <string>

namespace vitrano::schedule {

inline constexpr char kNoConnectionStatus[] = "Sem conexão com a internet. Aguardando nova tentativa...";
inline constexpr char kStartingBalloon[] = "Iniciando backup Sistema Vitrano";
inline constexpr char kConnectingStatus[] = "Conectando com dir. FTP do hosting...";
inline constexpr char kFinishingStatus[] = "Finalizando backup...";
inline constexpr char kCheckingStatus[] = "Verificando status do backup...";

// "Próximo backup em dd/MM/yyyy às 16h".
std::string nextBackupStatus(const std::string& dateText);

// What a backup run and the scheduler drive, all owned by the main window.
struct BackupParts {
    platform::StatusLine& statusLine;
    platform::Notices& notices;
    platform::EventLoop& eventLoop;
    platform::Timer& timer;
    platform::InternetConnection& internet;
    platform::Clock& clock;
    store::StoreTable& storeTable;
    archive::ArchiveStages& archives;
    crm::DestinationLookup& lookup;
    ftp::Upload& upload;
    std::function<void()> applyCompactHeight;
    // Told how every run that found a connection ended, also when a failure ends it.
    std::function<void(const RunSummary&)> runEnded;
    // The log that support staff read: why a check made no backup, when the next attempt comes.
    std::function<void(const std::string& kind, const std::string& text)> log;
};

// How a run ended when it returned: it found no connection and did nothing, it got the archive to
// the hosting and stored the next date, or it failed (a failure raised from it also means failed).
enum class RunOutcome { NotStarted, Sent, Failed };

// One complete backup: archives, destination lookup, upload, next backup date, a copy of the
// final archive in the data folder, and the clean-up of the intermediate archives. What goes to the
// server is the day's best archive: this run's when it is at least as complete as the day's earlier
// one, else that one unless it went already. One that lacks files goes at most
// kIncompleteUploadsPerDay times a day, and the date stays due until this run's complete one went. Expects
// the store table open. A run that reaches no server for its own reasons (an archive failed or lacks
// files past the day's limit, the CRM names no remote folder, the transfer failed) returns Failed;
// other failures (the staging folder, the store record, the CRM lookup, connecting to the FTP server,
// storing the date) leave it as exceptions. Once the user has chosen to end the program, it stops at
// its next event point (SilentAbort).
class BackupRun {
public:
    static constexpr int kIncompleteUploadsPerDay = 3;

    explicit BackupRun(BackupParts& parts) : parts_(parts) {}

    // forcedBackup is "S" when the run was started from the tray menu: the run then keeps the
    // scheduler's timer off while it works, and at its end sets "N" and switches the timer on.
    RunOutcome execute(std::string& forcedBackup);

private:
    void runStages(bool forced, RunSummary& summary);
    void buildArchives(RunSummary& summary);
    void reportArchives(RunSummary& summary);
    std::optional<std::string> whyNotUploaded(const RunSummary& summary, bool complete) const;
    void stopIfEnding() const;
    void uploadAndAdvance(const std::string& finalArchive, bool complete, RunSummary& summary);
    void failedWithoutUpload(const std::string& why, RunSummary& summary);
    static std::string intermediateArchive(const char* name);
    static void removeIntermediateArchive(const char* name);
    void keepCopyInDataFolder(const std::string& finalArchive) const;
    void storeTheDateOnly(RunSummary& summary);
    void removeLeftovers() const;
    void report(const RunSummary& summary) const;
    void log(const std::string& kind, const std::string& text) const;

    BackupParts& parts_;
    std::optional<platform::Date> uploadedUnstored_; // today's archive went out, its date was not stored
    struct IncompleteUploads {
        platform::Date day;
        int count = 0;
    } incompleteUploads_;
    struct Uploaded {
        platform::Date day;
        std::string archive;
    };
    std::optional<Uploaded> uploaded_; // the last archive the server confirmed
};

} // namespace vitrano::schedule
