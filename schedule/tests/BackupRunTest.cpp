/*
 * Tests one backup run driven through the RunFixture's fakes. Each test sets how the fakes behave:
 * the upload's ending, whether tables are written, the lookup's folder, the table's folder and the
 * exit request. It then calls execute. The checks cover the log lines the run writes, the files
 * left under root, whether the stored next backup date moved on, and the failure recorded in
 * results.
 */
#include "schedule/tests/RunFixture.h"

#include <algorithm>
#include <fstream>

using vitrano::platform::Date;
using vitrano::testing::FakeUpload;
using Ending = FakeUpload::Ending;
using enum vitrano::schedule::RunKind;

namespace {

// The final archive name expected for 10/12/2026; kFinalName converts it with fsPath so its
// non-ASCII letter survives as a filesystem path.
const std::string kFinal = "BACKUP_Vitrano_10122026_MercadoBomPreçoLtda.zip";
const std::filesystem::path kFinalName = vitrano::platform::fsPath(kFinal);

class BackupRun : public vitrano::testing::RunFixture {
protected:
    // The log of a run that reaches the upload: the start, the four stages, connecting and the
    // CNPJ lookup, then the upload's own lines, then the closing steps. Only the middle part
    // differs between cases.
    std::vector<std::string> expectedLog(const std::vector<std::string>& upload) const {
        std::vector<std::string> expected = {"backup began", "stage: tables", "stage: cleanup",
                                             "stage: receipts", "stage: final", "connecting",
                                             "lookup: 12.345.678/0001-90"};
        expected.insert(expected.end(), upload.begin(), upload.end());
        expected.insert(expected.end(), {"lookup closed", "finishing", "run ended"});
        return expected;
    }
    // Names the staged archive under root/Backup and the destination folder the lookup returns.
    std::string uploadLine() const {
        return "upload: " + vitrano::platform::utf8Path(root / "Backup" / kFinalName) + " -> lojas/mercado";
    }
};

} // namespace

TEST_F(BackupRun, WithoutAConnectionOnlySaysSo) {
    internet.online = false;
    // Without internet the run returns NotStarted and writes only "offline".
    EXPECT_EQ(execute(Forced), vitrano::schedule::RunOutcome::NotStarted);
    EXPECT_EQ(log, std::vector<std::string>{"offline"}) << "nothing else, not even the run's end";
}

TEST_F(BackupRun, ShowsItsStepsInOrderForEachWayTheUploadEnds) {
    struct Case {
        Ending ending;
        std::vector<std::string> upload;
        bool advanced;
    };
    // Only a completed transfer moves the date on by a day; a failed transfer and a missing upload
    // connection both leave it due.
    const Case cases[] = {
        {Ending::Completed, {uploadLine(), "upload connected", "sending", "transfer: sent"}, true},
        {Ending::Failed, {uploadLine(), "upload connected", "sending", "transfer: failed"}, false},
        // Connected, yet without a connection: nothing went out, so the date stays due.
        {Ending::NotConnected, {uploadLine()}, false},
    };
    for (const Case& c : cases) {
        log.clear();
        // The date is reset for each case because the completed case advances it.
        table.dataBackup = Date::fromYmd(2026, 12, 10);
        upload.ending = c.ending;
        execute(Scheduled);
        EXPECT_EQ(log, expectedLog(c.upload)) << static_cast<int>(c.ending);
        EXPECT_EQ(table.dataBackup, c.advanced ? Date::fromYmd(2026, 12, 11) : Date::fromYmd(2026, 12, 10));
        // In every case the intermediate DADOS.zip and XML.zip are gone, and the final archive
        // stays staged and is copied to root/Loja.
        EXPECT_FALSE(staged("DADOS.zip"));
        EXPECT_FALSE(staged("XML.zip"));
        EXPECT_TRUE(staged(kFinal));
        EXPECT_TRUE(std::filesystem::exists(root / "Loja" / kFinalName));
    }
}

TEST_F(BackupRun, WithoutThisRunsTablesArchiveNothingIsUploadedKeptOrAdvanced) {
    const struct {
        const char* name;
        bool staleArchivesLeftBefore;
    } cases[] = {{"no tables archive", false}, {"a tables archive left by an earlier run", true}};
    for (const auto& c : cases) {
        log.clear();
        std::filesystem::remove_all(root / "Backup");
        std::filesystem::remove(root / "Loja" / kFinalName);
        // Stale archives from an earlier day must not be taken for this run's tables archive.
        if (c.staleArchivesLeftBefore) {
            std::filesystem::create_directories(root / "Backup");
            std::ofstream(root / "Backup" / "DADOS.zip") << "yesterday's tables";
            std::ofstream(root / "Backup" / "XML.zip") << "yesterday's receipts";
        }
        // The tables stage writes no archive, so the log jumps from the final stage to "not
        // uploaded" with no connecting or lookup line.
        archives.writesTables = false;
        execute(Scheduled);
        EXPECT_EQ(log, (std::vector<std::string>{"backup began", "stage: tables", "stage: cleanup",
                                                 "stage: receipts", "stage: final", "not uploaded", "lookup closed",
                                                 "finishing", "run ended"}))
            << c.name;
        // No advance, no copy in the data folder, and no intermediate archive left in either case.
        EXPECT_EQ(table.advances, 0) << c.name;
        EXPECT_FALSE(std::filesystem::exists(root / "Loja" / kFinalName)) << c.name;
        EXPECT_FALSE(staged("DADOS.zip")) << c.name;
        EXPECT_FALSE(staged("XML.zip")) << c.name;
    }
}

TEST_F(BackupRun, AnIntermediateArchiveThatCannotBeDeletedStopsTheRunBeforeItsStages) {
    // A non-empty folder sits at DADOS.zip's path, so it cannot be deleted as a file. The run
    // fails with StagingFolder naming that path before any stage runs.
    std::filesystem::create_directories(root / "Backup" / "DADOS.zip" / "in-the-way");
    EXPECT_EQ(execute(Scheduled), vitrano::schedule::RunOutcome::Failed);
    ASSERT_TRUE(results[0].failure);
    EXPECT_EQ(results[0].failure->kind(), vitrano::platform::FailureKind::StagingFolder);
    EXPECT_EQ(results[0].failure->facts().subject, vitrano::platform::utf8Path(root / "Backup" / "DADOS.zip"));
    EXPECT_EQ(log, (std::vector<std::string>{"backup began", "lookup closed", "recovered", "run ended"}))
        << "no stage ran; the run put the window back";
}

// A data folder larger than the disk can take: the run stops before its stages, having made what
// room the shop's older archives give, and says how much is free and needed.
TEST_F(BackupRun, WithoutRoomOnTheDiskTheRunFailsBeforeWritingAnything) {
    // Nine older archives of the shop, dated 01/12 to 09/12/2026, give the run something to remove
    // for room.
    for (int day = 1; day <= 9; ++day)
        std::ofstream(root / "Backup" /
                      vitrano::platform::fsPath("BACKUP_Vitrano_0" + std::to_string(day) +
                                                "122026_MercadoBomPreçoLtda.zip"))
            << "zip";
    // 2^55 bytes of tables, far more than any disk holds.
    archives.input.tableBytes = std::uint64_t{1} << 55; // 32 PiB
    table.dataBackup = Date::fromYmd(2026, 12, 10);
    EXPECT_EQ(execute(Scheduled), vitrano::schedule::RunOutcome::Failed);
    ASSERT_TRUE(results[0].failure);
    const vitrano::platform::Failure& failure = *results[0].failure;
    EXPECT_EQ(failure.kind(), vitrano::platform::FailureKind::DiskRoom);
    // The expected need is twice the tables plus 2^30 bytes kept free. 2^56 bytes is 67108864 GiB,
    // and adding 1 GiB gives the 67108865.00 in the message.
    EXPECT_EQ(failure.facts().neededBytes, (std::uint64_t{1} << 56) + (std::uint64_t{1} << 30));
    EXPECT_LT(failure.facts().freeBytes, failure.facts().neededBytes);
    EXPECT_EQ(failure.facts().subject, vitrano::platform::utf8Path(root / "Backup"));
    const std::string message = failure.what();
    EXPECT_TRUE(message.starts_with("Not enough free space for the backup on the disk of ")) << message;
    EXPECT_NE(message.find(" GiB free, 67108865.00 GiB needed (67108864.00 GiB for the backup's files, "
                           "1.00 GiB to stay free). Nothing was written"),
              std::string::npos)
        << message;
    EXPECT_EQ(log, (std::vector<std::string>{"backup began", "lookup closed", "recovered", "run ended"}));
    EXPECT_EQ(table.dataBackup, Date::fromYmd(2026, 12, 10));
    EXPECT_FALSE(staged("DADOS.zip"));
    EXPECT_FALSE(staged(kFinal));
    // Of the nine archives only 01/12 and 02/12 go, two removal notes are expected, and the room
    // is still short, so the run fails.
    EXPECT_FALSE(staged("BACKUP_Vitrano_02122026_MercadoBomPreçoLtda.zip")) << "the two oldest made room";
    EXPECT_TRUE(staged("BACKUP_Vitrano_03122026_MercadoBomPreçoLtda.zip")) << "the seven newest stay";
    const std::vector<std::string> notes = runNotes();
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                            [](const std::string& line) {
                                return line.starts_with("disk: short of room: removed the older archive ");
                            }),
              2);
}

TEST_F(BackupRun, AFailureWhileConnectingLeavesTheRunAtOnce) {
    // Raises makes the upload throw while connecting, and the failure is classed as HostingServer.
    upload.ending = Ending::Raises;
    EXPECT_EQ(execute(Forced), vitrano::schedule::RunOutcome::Failed);
    ASSERT_TRUE(results[0].failure);
    EXPECT_EQ(results[0].failure->kind(), vitrano::platform::FailureKind::HostingServer)
        << "named for the step it came from";
    EXPECT_EQ(std::string(results[0].failure->what()), "Connection refused.");
    // After the upload line only the closing steps run: the lookup is closed, the FTP connection
    // is quit, the window is recovered and the run ends.
    const std::vector<std::string> tail(log.end() - 5, log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{uploadLine(), "lookup closed", "ftp quit", "recovered", "run ended"}))
        << "nothing after the failure runs but closing what is open";
    EXPECT_FALSE(lookup.open);
    EXPECT_FALSE(upload.open);
    // The intermediate archives are removed even though the failure left the run as an exception.
    EXPECT_FALSE(staged("DADOS.zip")) << "but the intermediate archives do not outlive the run";
    EXPECT_FALSE(staged("XML.zip"));
    EXPECT_EQ(table.advances, 0);
}

TEST_F(BackupRun, WithoutADestinationNothingIsUploadedTheDateStaysAndTheRunFails) {
    // An empty folder from the lookup gives a NoRemoteFolder failure whose subject is the CNPJ;
    // nothing is uploaded and the date stays.
    lookup.folder = "";
    EXPECT_EQ(execute(Scheduled), vitrano::schedule::RunOutcome::Failed);
    EXPECT_EQ(log, expectedLog({"not uploaded"}));
    EXPECT_EQ(table.advances, 0);
    EXPECT_FALSE(staged("DADOS.zip"));
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].failure);
    EXPECT_EQ(results[0].failure->kind(), vitrano::platform::FailureKind::NoRemoteFolder);
    EXPECT_EQ(results[0].failure->facts().subject, "12.345.678/0001-90");
    EXPECT_EQ(std::string(results[0].failure->what()),
              "the CRM names no remote folder for the CNPJ \"12.345.678/0001-90\"");
}

// The timer and the forced run's flag belong to the checks' owner: a run of either kind leaves them.
TEST_F(BackupRun, LeavesTheTimerAndTheFlagToTheChecksOwner) {
    // Neither kind of run writes a "forced run" or "timer " line: those steps belong to the caller
    // of the checks.
    for (const auto kind : {Scheduled, Forced}) {
        log.clear();
        execute(kind);
        EXPECT_TRUE(events.lines("forced run").empty());
        EXPECT_TRUE(events.lines("timer ").empty());
    }
}

TEST_F(BackupRun, KeepsACopyInTheDataFolderUnlessItIsExactlyTheStandardOne) {
    const std::string standard = (root / "Dados").string();
    const struct {
        std::string folder;
        std::filesystem::path copy; // empty: no copy anywhere
    } cases[] = {
        {standard, {}},
        {standard + "/", root / "Dados" / kFinalName},
        {(root / "dados").string(), root / "dados" / kFinalName},
        {(root / "Loja").string(), root / "Loja" / kFinalName},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(root / "Dados");
        std::filesystem::remove_all(root / "dados");
        std::filesystem::remove_all(root / "Loja");
        std::filesystem::create_directories(c.folder);
        table.folder = c.folder;
        execute(Scheduled);
        // A copy is expected in one of the three folders exactly when the case names one, and none
        // anywhere otherwise.
        EXPECT_EQ(std::filesystem::exists(root / "Dados" / kFinalName) ||
                      std::filesystem::exists(root / "dados" / kFinalName) ||
                      std::filesystem::exists(root / "Loja" / kFinalName),
                  !c.copy.empty())
            << c.folder;
        if (!c.copy.empty()) {
            std::ifstream copy(c.copy);
            // The copy's content must equal "zip " followed by the archive's name.
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "zip " + kFinal) << c.folder;
        }
    }
}

// Each day's archive stays in the staging folder and in the data folder: once a backup is on the
// server, only the shop's newest month of them is kept.
TEST_F(BackupRun, AfterASuccessfulUploadOnlyTheShopsNewestArchivesStayInBothFolders) {
    // Collects the names in a folder that carry this shop's archive prefix and suffix.
    const auto archivesOfTheShop = [](const std::filesystem::path& folder) {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (const std::string name = vitrano::platform::utf8Path(entry.path().filename());
                name.starts_with("BACKUP_Vitrano_") && name.ends_with("_MercadoBomPreçoLtda.zip"))
                found.push_back(name);
        return found;
    };
    for (const Ending ending : {Ending::Failed, Ending::Completed}) {
        for (const std::filesystem::path& folder : {root / "Backup", root / "Loja"})
            for (int n = 1; n <= 31; ++n) { // 01/11/2026 to 01/12/2026
                // 31/10/2026 plus n days: n = 1 gives 01/11, and n = 31 gives 01/12.
                std::string date = Date::fromYmd(2026, 10, 31).addDays(n).text();
                std::erase(date, '/');
                std::ofstream(
                    folder / vitrano::platform::fsPath("BACKUP_Vitrano_" + date + "_MercadoBomPreçoLtda.zip"))
                    << "zip";
            }
        table.dataBackup = Date::fromYmd(2026, 12, 10);
        upload.ending = ending;
        execute(Scheduled);
        for (const std::filesystem::path& folder : {root / "Backup", root / "Loja"}) {
            const auto kept = archivesOfTheShop(folder);
            // A failed upload keeps all 32 archives. A completed one keeps the 30 newest, which
            // removes 01/11 and 02/11 and always keeps the day's archive.
            EXPECT_EQ(kept.size(), ending == Ending::Completed ? 30u : 32u) << folder;
            EXPECT_NE(std::find(kept.begin(), kept.end(), kFinal), kept.end()) << folder;
            const bool oldestStays = std::filesystem::exists(
                folder / vitrano::platform::fsPath("BACKUP_Vitrano_01112026_MercadoBomPreçoLtda.zip"));
            EXPECT_EQ(oldestStays, ending == Ending::Failed) << folder;
        }
    }
    // Only the completed run writes retention notes: two lines, one for each folder.
    const std::vector<std::string> notes = runNotes();
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                            [](const std::string& line) {
                                return line.starts_with(
                                    "retention: removed 2 archive(s) of this shop older than the "
                                    "30 newest from ");
                            }),
              2)
        << "one line a folder";
}

TEST_F(BackupRun, TheExitStopsTheRunBeforeItsNextStage) {
    // The exit is requested while the cleanup stage runs.
    archives.during = [&](const std::string& stage) {
        if (stage == "cleanup")
            loop.requestTermination();
    };
    // execute throws SilentAbort; the receipts stage never starts and no lookup line appears.
    EXPECT_THROW(execute(Forced), vitrano::platform::SilentAbort);
    EXPECT_TRUE(events.lines("stage: receipts").empty());
    EXPECT_TRUE(events.lines("lookup").empty());
}

TEST_F(BackupRun, TheExitDuringTheUploadEndsItAsAFailedTransferAndStops) {
    // The exit is requested during the transfer, so the run throws SilentAbort without advancing
    // the date or writing "finishing".
    upload.ending = Ending::Failed; // what the upload makes of an exit during the transfer
    upload.during = [&] { loop.requestTermination(); };
    EXPECT_THROW(execute(Scheduled), vitrano::platform::SilentAbort);
    EXPECT_EQ(table.advances, 0);
    EXPECT_TRUE(events.lines("finishing").empty());
}
