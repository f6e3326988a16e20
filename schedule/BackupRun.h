#pragma once

#include "archive/ArchiveStages.h"
#include "crm/DestinationLookup.h"
#include "ftp/Upload.h"
#include "platform/DateTime.h"
#include "platform/EventLoop.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/InternetConnection.h"
#include "platform/Timer.h"
#include "schedule/RunEvents.h"
#include "schedule/RunResult.h"
#include "store/StoreTable.h"

#include <optional>
#include <string>

namespace vitrano::schedule {

// What a backup run and the checks drive.
struct RunParts {
    RunEvents& events;
    platform::EventLoop& eventLoop;
    platform::Timer& timer;
    platform::InternetConnection& internet;
    platform::Clock& clock;
    store::StoreTable& storeTable;
    archive::ArchiveStages& archives;
    crm::DestinationLookup& lookup;
    ftp::Upload& upload;
};

// One complete backup: archives, destination lookup, upload, next backup date, a copy of the
// final archive in the data folder, and the clean-up of the intermediate archives. What goes to the
// server is the day's best archive: this run's when it is at least as complete as the day's earlier
// one, else that one unless it went already. One that lacks files goes at most
// kIncompleteUploadsPerDay times a day, and the date stays due until this run's complete one went.
// Expects the store table open. The run's result is the only way out of it: every failure is caught
// at its edge, named for the step it came from (platform::FailureKind) and returned in
// RunResult::failure, and every run that found a connection ends with RunEvents::runEnded. Only the
// agent's end passes: once the user has chosen to end the program, the run stops at its next event
// point (platform::SilentAbort).
class BackupRun {
public:
    static constexpr int kIncompleteUploadsPerDay = 3;

    explicit BackupRun(RunParts& parts) : parts_(parts) {}

    // A forced run is a complete backup whatever is pending; a scheduled one only stores the date
    // when today's archive went to the server already.
    RunResult execute(RunKind kind);

    // The session is ending, and the process may be ended as soon as the event loop's handler
    // returns: called from it while the run waits there, this resets the upload's connections and
    // removes the run's temporary files (intermediate archives, an unfinished final archive, staged
    // table copies) at once, with one try each, not at the run's next event point. The run then stops there as after
    // the exit; nothing unfinished counts as done.
    void abandon();

private:
    void runStages(RunResult& result);
    void buildArchives(RunResult& result);
    void reportArchives(RunResult& result);
    std::optional<platform::Failure> whyNotUploaded(const RunResult& result, std::size_t lacks) const;
    void stopIfEnding() const;
    // currentDataSent: what goes out holds every file the shop has now; complete: it is a complete
    // backup of the day, the date may advance.
    void uploadAndAdvance(const std::string& finalArchive, bool currentDataSent, std::size_t lacks,
                          RunResult& result);
    void failedWithoutUpload(platform::Failure why, RunResult& result);
    // What the run's failure is when nothing else failed but the archives lack files.
    platform::Failure leftOutFailure(const RunResult& result) const;
    static std::string intermediateArchive(const char* name);
    static void removeIntermediateArchive(const char* name);
    static void removeIntermediateArchivesQuietly();
    // The data folder when the run keeps a copy of its archive there (not in the standard one).
    std::optional<std::string> dataFolderKeepingCopies() const;
    // Where the day's archives are kept: the staging folder, and the data folder when it keeps copies.
    std::vector<std::string> archiveFolders() const;
    void keepCopyInDataFolder(const std::string& finalArchive) const;
    void removeOlderArchives(const std::string& finalArchive) const;
    void ensureRoomOnDisk() const;
    void storeTheDateOnly(RunResult& result);
    void closeWhatIsOpen();
    // Each with removeFile: the platform's, which waits out a scanner's hold, or one try only.
    using RemoveFile = std::optional<std::string> (*)(const std::string& path);
    void removeLeftovers(RemoveFile removeFile = platform::removeFile) const;

    RunParts& parts_;
    // What a failure of unknown kind concerns: the step under way.
    platform::FailureKind step_ = platform::FailureKind::Unexpected;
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
