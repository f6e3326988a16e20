// The upload against FTP servers that stall, trickle, flood or point elsewhere: every wait ends
// at its limit, nothing the server sends grows the agent's memory without bound, the archive goes
// to the server's own address and the shop's own folder only, and the exit chosen during a wait
// ends it at once. What the server holds afterwards is never reported as a backup unless the
// server confirmed it.
#include "ftp/tests/ScriptedFtpServer.h"
#include "ftp/tests/UploadFixture.h"
#include "platform/Failure.h"

#include <gmock/gmock.h>
#include <optional>

namespace vitrano::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Lines = std::vector<std::string>;
using SteadyClock = std::chrono::steady_clock;

constexpr char kArchiveName[] = "BACKUP_Vitrano_12122026_Mercado Central.zip";
constexpr char kRemoteFolder[] = "lojas/mercado";
// More than the sockets at both ends hold, so that a server that never reads stalls the transfer.
constexpr std::size_t kLargeArchive = 16u << 20;

enum class Ending { Completed, Failed, Raised, Exited };
// What the server holds after the session: the bytes of the transfer.
enum class Stored { Nothing, Everything };

std::ostream& operator<<(std::ostream& out, Ending ending) {
    const char* names[] = {"Completed", "Failed", "Raised", "Exited"};
    return out << names[static_cast<int>(ending)];
}

// Runs the upload step as the backup run does; a raised failure is answered with quit(), as the
// next check does with a connection left open.
Ending runUpload(ftp::FtpUpload& upload, const std::string& archive, const std::string& folder,
                 RecordingProgress& progress, std::string& failure) {
    try {
        return upload.run(archive, folder, true, progress) == ftp::UploadOutcome::Completed
                   ? Ending::Completed
                   : Ending::Failed;
    } catch (const platform::SilentAbort&) {
        return Ending::Exited;
    } catch (const platform::Failure& raised) {
        failure = raised.what();
        upload.quit();
        return Ending::Raised;
    }
}

void expectEnding(const RecordingProgress& progress, Ending ending) {
    switch (ending) {
    case Ending::Completed:
        EXPECT_THAT(progress.endings(), ElementsAre("sent"));
        break;
    case Ending::Failed:
        EXPECT_THAT(progress.endings(), ElementsAre("failed"));
        break;
    case Ending::Raised:
    case Ending::Exited:
        EXPECT_THAT(progress.endings(), IsEmpty());
        break;
    }
}

// Compares without printing megabytes.
void expectStored(const std::string& received, Stored stored, const std::string& archive) {
    const std::string expected = stored == Stored::Everything ? archive : std::string();
    EXPECT_TRUE(received == expected)
        << "the server holds " << received.size() << " bytes, expected " << expected.size();
}

// ---------------------------------------------------------------------------------------------
// Each fault with short limits.

struct FaultCase {
    std::string name;
    FtpScript script;
    ftp::FtpLimits limits = {};
    Ending ending = Ending::Failed;
    Stored stored = Stored::Nothing;
    std::chrono::milliseconds atLeast{0}; // the wait the limit makes
    std::chrono::milliseconds within{5000};
    std::string failure = {}; // part of a raised failure's text
    bool exitWhileWaiting = false;
    std::size_t archiveBytes = 100000;
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) {
    return out << c.name;
}

FtpScript trickling(const std::string& command, const std::string& firstLine) {
    return replying({{command, kTrickle + firstLine}});
}

const FaultCase kFaultCases[] = {
    {.name = "server_never_reads_the_data",
     .script = readingData(DataReading::Never),
     .limits = {.sendStall = 1s},
     .ending = Ending::Failed,
     .stored = Stored::Nothing,
     .atLeast = 1s,
     .archiveBytes = kLargeArchive},
    // One line each 200 ms keeps every line within its limit; the whole reply is not.
    {.name = "features_trickle_past_the_whole_reply_limit",
     .script = trickling("FEAT", "211-Features:"),
     .limits = {.replyLine = 1s, .wholeReply = 1500ms},
     .ending = Ending::Raised,
     .atLeast = 1500ms,
     .failure = "Read timed out."},
    {.name = "transfer_confirmation_trickles_past_the_whole_reply_limit",
     .script = transferReply(std::string(kTrickle) + "226-Transfer complete"),
     .limits = {.replyLine = 1s, .wholeReply = 1500ms},
     .ending = Ending::Failed,
     .stored = Stored::Everything,
     .atLeast = 1500ms},
    {.name = "endless_greeting_line",
     .script = greeting(std::string(kEndlessLine) + "220-"),
     .ending = Ending::Raised,
     .failure = "longer than 64 KiB"},
    {.name = "endless_features_line",
     .script = replying({{"FEAT", std::string(kEndlessLine) + "211-"}}),
     .ending = Ending::Raised,
     .failure = "longer than 64 KiB"},
    {.name = "endless_multi_line_features",
     .script = replying({{"FEAT", std::string(kEndlessReply) + "211-Features:"}}),
     .ending = Ending::Raised,
     .failure = "longer than 64 KiB"},
    {.name = "endless_transfer_confirmation",
     .script = transferReply(std::string(kEndlessLine) + "226-"),
     .ending = Ending::Failed,
     .stored = Stored::Everything},
    // Nothing listens on 127.0.0.2: the data can only have gone to the control connection's peer.
    {.name = "passive_reply_names_another_host",
     .script = replying({{"PASV", "227 Entering Passive Mode (127,0,0,2,{port})."}}),
     .ending = Ending::Completed,
     .stored = Stored::Everything},
    // The exit is chosen at the first run of the event loop in which nothing moved.
    {.name = "exit_while_the_features_are_awaited",
     .script = replying({{"FEAT", kSilence}}),
     .ending = Ending::Exited,
     .within = 2s,
     .exitWhileWaiting = true},
    {.name = "exit_while_the_transfer_confirmation_is_awaited",
     .script = transferReply(kSilence),
     .ending = Ending::Failed,
     .stored = Stored::Everything,
     .within = 2s,
     .exitWhileWaiting = true},
    {.name = "exit_while_the_server_never_reads_the_data",
     .script = readingData(DataReading::Never),
     .ending = Ending::Failed,
     .within = 2s,
     .exitWhileWaiting = true,
     .archiveBytes = kLargeArchive},
};

class FtpFault : public UploadFixture, public ::testing::WithParamInterface<FaultCase> {
protected:
    // Chooses the exit at the first pump in which the count sent did not move: the upload is waiting.
    void exitWhileWaiting() {
        desktop.atEveryPump([this, last = std::int64_t{-1}]() mutable {
            const std::int64_t position = progress.sent;
            if (position == last && !exitChosen) {
                exitChosen = SteadyClock::now();
                desktop.eventLoop().requestTermination();
            }
            last = position;
        });
    }

    std::optional<SteadyClock::time_point> exitChosen;
};

TEST_P(FtpFault, EndsWithinItsLimitAndReportsOnlyWhatTheServerConfirmed) {
    const FaultCase& c = GetParam();
    const std::string bytes = patternBytes(c.archiveBytes);
    const std::string archive = stageArchive(kArchiveName, bytes);
    ScriptedFtpServer server(c.script);
    auto upload = std::make_unique<ftp::FtpUpload>(desktop.eventLoop(), server.address(),
                                                   ftp::FtpUploadOptions{c.limits});
    if (c.exitWhileWaiting)
        exitWhileWaiting();

    const auto start = SteadyClock::now();
    std::string failure;
    const Ending ending = runUpload(*upload, archive, kRemoteFolder, progress, failure);
    const auto end = SteadyClock::now();
    EXPECT_FALSE(upload->connected());
    EXPECT_EQ(upload->lastTransfer().bytesSent,
              c.ending == Ending::Completed ? static_cast<std::int64_t>(bytes.size()) : 0);
    upload.reset();

    EXPECT_EQ(ending, c.ending) << failure;
    EXPECT_GE(end - start, c.atLeast);
    EXPECT_LT(end - start, c.within);
    EXPECT_THAT(failure, HasSubstr(c.failure));
    if (c.exitWhileWaiting) {
        ASSERT_TRUE(exitChosen);
        EXPECT_LT(end - *exitChosen, 500ms);
    }
    expectEnding(progress, c.ending);
    expectStored(server.received(), c.stored, bytes);
}

INSTANTIATE_TEST_SUITE_P(Faults, FtpFault, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// The limits the agent runs with, on a clock that moves 10 s each time the event loop runs while
// the upload waits on a server that holds back (the gauge did not move): the wait that fails ends
// after 12 such runs in a row, and at most one more for the glance at QUIT's reply. Runs of the
// loop while earlier replies or a block of data are merely slow (a loaded machine) leave the clock
// where it is or are followed by progress, which ends the run.

struct RealLimitCase {
    std::string name;
    FtpScript script;
    Ending ending;
    std::size_t archiveBytes = 100000;
};

std::ostream& operator<<(std::ostream& out, const RealLimitCase& c) {
    return out << c.name;
}

FtpScript trickleEvery100ms() {
    FtpScript script = trickling("FEAT", "211-Features:");
    script.trickleInterval = 100ms;
    return script;
}

const RealLimitCase kRealLimitCases[] = {
    {"reply_line", replying({{"FEAT", kSilence}}), Ending::Raised},
    {"whole_reply", trickleEvery100ms(), Ending::Raised},
    {"transfer_confirmation", transferReply(kSilence), Ending::Failed},
    {"data_never_read", readingData(DataReading::Never), Ending::Failed, kLargeArchive},
};

class FtpRealLimits : public UploadFixture, public ::testing::WithParamInterface<RealLimitCase> {};

TEST_P(FtpRealLimits, EndTheWaitAfter120Seconds) {
    const RealLimitCase& c = GetParam();
    const std::string archive = stageArchive(kArchiveName, patternBytes(c.archiveBytes));
    ScriptedFtpServer server(c.script);
    int waitingPumps = 0, pumpsInARow = 0;
    desktop.atEveryPump([this, &server, &waitingPumps, &pumpsInARow, last = std::int64_t{0}]() mutable {
        if (progress.sent != last)
            pumpsInARow = 0;
        else if (server.holdingBack()) {
            ++waitingPumps;
            ++pumpsInARow;
        }
        last = progress.sent;
    });
    const auto start = SteadyClock::now();
    ftp::FtpUpload upload(desktop.eventLoop(), server.address(),
                          ftp::FtpUploadOptions{{}, [&] { return start + waitingPumps * 10s; }});

    std::string failure;
    EXPECT_EQ(runUpload(upload, archive, kRemoteFolder, progress, failure), c.ending) << failure;
    EXPECT_GE(pumpsInARow, 12);
    EXPECT_LE(pumpsInARow, 13);
    EXPECT_LT(SteadyClock::now() - start, 5s);
}

INSTANTIATE_TEST_SUITE_P(Waits, FtpRealLimits, ::testing::ValuesIn(kRealLimitCases),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Remote folders from the CRM.

struct FolderCase {
    std::string name;
    std::string folder;
};

std::ostream& operator<<(std::ostream& out, const FolderCase& c) {
    return out << c.name;
}

const FolderCase kParentFolders[] = {
    {"parent_alone", ".."},
    {"parent_first", "../x"},
    {"parent_between", "a/../b"},
    {"parent_last", "lojas/.."},
    {"parent_after_a_slash", "/../lojas"},
    {"parent_between_backslashes", "a\\..\\b"},
    // Windows servers drop trailing dots and blanks from names.
    {"parent_with_a_trailing_blank", "lojas/.. /outra"},
    {"three_dots", "lojas/.../outra"},
};

const FolderCase kFoldersWithDots[] = {
    {"dots_after_a_name", "lojas/mercado.."},
    {"dots_before_a_name", "lojas/..mercado"},
    {"current_folder", "./lojas/./mercado"},
    {"hidden_name", "lojas/.mercado"},
};

class FtpParentFolder : public UploadFixture, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FtpParentFolder, IsAFailedTransferBeforeAnyStore) {
    const std::string archive = stageArchive(kArchiveName, "zip");
    ScriptedFtpServer server({});
    ftp::FtpUpload upload(desktop.eventLoop(), server.address());

    EXPECT_EQ(upload.run(archive, GetParam().folder, true, progress), ftp::UploadOutcome::Failed);
    EXPECT_FALSE(upload.connected());
    Lines expected = securingCommands();
    expected.insert(expected.end(),
                    {"USER zelmarsys", "PASS 72#m5Tqa", "FEAT", "TYPE I", "SYST", "TYPE I", "SIZE " + archive, "QUIT"});
    EXPECT_THAT(server.commands(), ElementsAreArray(expected));
    EXPECT_THAT(progress.endings(), ElementsAre("failed"));
    EXPECT_EQ(server.received(), "");
}

INSTANTIATE_TEST_SUITE_P(Folders, FtpParentFolder, ::testing::ValuesIn(kParentFolders),
                         [](const auto& info) { return info.param.name; });

class FtpFolderWithDots : public UploadFixture, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FtpFolderWithDots, IsStoredAsNamed) {
    const std::string archive = stageArchive(kArchiveName, "zip");
    ScriptedFtpServer server({});
    ftp::FtpUpload upload(desktop.eventLoop(), server.address());

    EXPECT_EQ(upload.run(archive, GetParam().folder, true, progress), ftp::UploadOutcome::Completed);
    const Lines& commands = server.commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[commands.size() - 2], "RNTO /" + GetParam().folder + "/" + kArchiveName);
    EXPECT_EQ(server.received(), "zip");
}

INSTANTIATE_TEST_SUITE_P(Folders, FtpFolderWithDots, ::testing::ValuesIn(kFoldersWithDots),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace vitrano::testing
