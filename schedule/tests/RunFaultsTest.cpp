// A backup run under faults: the date that cannot be stored, what an interrupted run left behind,
// the exit chosen while a zip error dialog is open, and a second agent on the same staging folder.
#include "schedule/tests/RunFixture.h"
#include "config/Installation.h"
#include "archive/Completeness.h"
#include "archive/ZipWriter.h"
#include "schedule/StagingLock.h"

#include <fstream>

using vitrano::schedule::RunOutcome;
using enum vitrano::schedule::RunKind;

namespace {

class RunFaults : public vitrano::testing::RunFixture {
protected:
    void write(const std::string& name) { std::ofstream(staging / vitrano::platform::fsPath(name)) << name; }
};

TEST_F(RunFaults, OnceTodaysArchiveIsOnTheServerLaterRunsOnlyStoreTheDate) {
    table.failOn = "advance"; // the record locked by another program
    EXPECT_EQ(execute(Scheduled), RunOutcome::Failed);
    ASSERT_EQ(events.lines("upload: ").size(), 1u);

    log.clear();
    EXPECT_EQ(execute(Scheduled), RunOutcome::Failed) << "still locked";
    table.failOn.clear();
    EXPECT_EQ(execute(Scheduled), RunOutcome::Sent);
    EXPECT_TRUE(events.lines("upload: ").empty()) << "not uploaded again";
    EXPECT_TRUE(events.lines("stage: ").empty()) << "not archived again";
    EXPECT_EQ(table.dataBackup, vitrano::platform::Date::fromYmd(2026, 12, 11));

    // A forced run is a complete backup, whatever is pending.
    table.failOn = "advance";
    EXPECT_EQ(execute(Scheduled), RunOutcome::Failed);
    table.failOn.clear();
    log.clear();
    EXPECT_EQ(execute(Forced), RunOutcome::Sent);
    EXPECT_EQ(events.lines("upload: ").size(), 1u);
}

TEST_F(RunFaults, ANewDayBringsANewArchiveEvenWithADatePending) {
    table.failOn = "advance";
    EXPECT_EQ(execute(Scheduled), RunOutcome::Failed);
    table.failOn.clear();
    clock.set(vitrano::platform::Date::fromYmd(2026, 12, 11), 16, 0, 5);
    log.clear();
    EXPECT_EQ(execute(Scheduled), RunOutcome::Sent);
    EXPECT_EQ(events.lines("upload: ").size(), 1u);
}

TEST_F(RunFaults, RemovesWhatAnInterruptedRunLeftInTheStagingFolder) {
    const std::vector<std::string> leftovers = {"DADOS.zip.Ab3dE9", "BACKUP_Vitrano_09122026_Loja.zip.q1W2e3",
                                                "Clientes.ADT", "clientes.adi", "Notas.ADM"};
    const std::vector<std::string> kept = {"BACKUP_Vitrano_09122026_foo.zip.ab.zip", "DADOS.zip.old-copy",
                                           "leia-me.txt"};
    for (const auto& name : leftovers)
        write(name);
    for (const auto& name : kept)
        write(name);
    execute(Scheduled);
    for (const auto& name : leftovers)
        EXPECT_FALSE(staged(name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(staged(name)) << name;
}

TEST_F(RunFaults, LeavesTheStagingFolderAloneWhenItIsTheDataFolder) {
    write("Clientes.ADT");
    table.folder = staging.string();
    archives.during = [](const std::string&) {};
    execute(Scheduled);
    EXPECT_TRUE(staged("Clientes.ADT"));
}

TEST_F(RunFaults, TheExitChosenWhileAZipErrorDialogIsOpenStopsBeforeTheLookup) {
    archives.during = [&](const std::string& stage) {
        if (stage == "final")
            loop.requestTermination(); // chosen while the stage's dialog waited
    };
    EXPECT_THROW(execute(Scheduled), vitrano::platform::SilentAbort);
    EXPECT_TRUE(events.lines("lookup: ").empty());
    EXPECT_TRUE(events.lines("upload: ").empty());
}

TEST_F(RunFaults, ASecondAgentOnTheSameStagingFolderWaitsForItsNextCheck) {
    {
        const vitrano::schedule::StagingLock first(vitrano::config::stagingFolder());
        ASSERT_FALSE(first.heldElsewhere());
        EXPECT_EQ(execute(Scheduled), RunOutcome::NotStarted);
        EXPECT_TRUE(events.lines("stage: ").empty());
        ASSERT_EQ(runNotes().size(), 1u);
        EXPECT_TRUE(runNotes()[0].starts_with("no backup: another agent on this computer")) << runNotes()[0];
    }
    EXPECT_EQ(execute(Scheduled), RunOutcome::Sent) << "once the other agent is done";
}

} // namespace

namespace {

// A table that could not be staged and a receipt that could not be read: what could be read still
// goes to the server, but the run fails, the date stays due and every file left out is runNotes().
TEST_F(RunFaults, AnArchiveLackingFilesIsUploadedAsTheBestCopyButTheRunFails) {
    archives.missing = {"Cannot copy /loja/Vendas.ADT to /backup/Vendas.ADT: Permission denied",
                        "Cannot read /loja/XML/b.xml: Too many levels of symbolic links"};

    EXPECT_EQ(execute(Scheduled), RunOutcome::Failed);
    ASSERT_EQ(events.lines("upload: ").size(), 1u);
    EXPECT_TRUE(events.lines("upload: ")[0].ends_with("(incomplete)"));
    EXPECT_EQ(events.lines("transfer: "), std::vector<std::string>{"incomplete"});
    EXPECT_EQ(table.advances, 0) << "the date stays due";
    EXPECT_EQ(runNotes(), (std::vector<std::string>{"left out: " + archives.missing[0],
                                                    "left out: " + archives.missing[1]}));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].sent());
    ASSERT_TRUE(results[0].failure);
    EXPECT_EQ(results[0].failure->kind(), vitrano::platform::FailureKind::FilesLeftOut);
    EXPECT_EQ(results[0].failure->facts().files, archives.missing);
}

} // namespace

namespace {

// Every later attempt of the day still builds the archive; an incomplete one goes out three times
// at most, a complete one always, and a new day counts afresh.
TEST_F(RunFaults, AnIncompleteArchiveGoesToTheServerAtMostThreeTimesADay) {
    archives.missing = {"Cannot copy /loja/Vendas.ADT to /backup/Vendas.ADT: Permission denied"};
    for (int attempt = 0; attempt < 5; ++attempt)
        EXPECT_EQ(execute(Scheduled), RunOutcome::Failed);
    EXPECT_EQ(events.lines("stage: final").size(), 5u);
    EXPECT_EQ(events.lines("upload: ").size(), 3u);
    ASSERT_TRUE(results.back().failure);
    EXPECT_EQ(
        std::string(results.back().failure->what()),
        "this run's archive lacks 1 file(s), and 3 incomplete archives went to the server today already: "
        "it is kept in the staging folder only");
    EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
              (std::vector<std::string>{"not uploaded", "lookup closed", "finishing", "run ended"}));

    archives.missing.clear();
    EXPECT_EQ(execute(Scheduled), RunOutcome::Sent) << "a complete archive always goes";
    EXPECT_EQ(events.lines("upload: ").size(), 4u);

    archives.missing = {"Cannot read /loja/XML/b.xml: Permission denied"};
    clock.set(vitrano::platform::Date::fromYmd(2026, 12, 11), 16, 0, 5);
    table.dataBackup = vitrano::platform::Date::fromYmd(2026, 12, 11);
    execute(Scheduled);
    EXPECT_EQ(events.lines("upload: ").size(), 5u) << "a new day";
}

// A forced run after a complete one cannot read a table: the builder keeps the day's complete
// archive, and the run neither uploads nor copies anything, whatever it found.
TEST_F(RunFaults, WhenTheDaysEarlierArchiveIsMoreCompleteNothingIsUploadedOrCopied) {
    EXPECT_EQ(execute(Scheduled), RunOutcome::Sent);
    std::ofstream(root / "Loja" / vitrano::platform::fsPath(archives.finalName)) << "the complete archive";
    log.clear();

    archives.missing = {"Cannot copy /loja/Vendas.ADT to /backup/Vendas.ADT: Permission denied"};
    archives.keeps = vitrano::archive::FinalArchive::EarlierMoreComplete;
    EXPECT_EQ(execute(Forced), RunOutcome::Failed);
    EXPECT_TRUE(events.lines("upload: ").empty());
    EXPECT_TRUE(events.lines("lookup: ").empty());
    std::string kept;
    std::getline(std::ifstream(root / "Loja" / vitrano::platform::fsPath(archives.finalName)), kept);
    EXPECT_EQ(kept, "the complete archive");
    ASSERT_EQ(results.size(), 2u);
    ASSERT_TRUE(results[1].failure);
    EXPECT_EQ(results[1].failure->kind(), vitrano::platform::FailureKind::FilesLeftOut);
    EXPECT_TRUE(std::string(results[1].failure->what()).ends_with("stays and is the day's backup): " +
                                                                   archives.missing[0]))
        << results[1].failure->what();
    EXPECT_EQ(table.dataBackup, vitrano::platform::Date::fromYmd(2026, 12, 11)) << "as the first run left it";
}

// The server confirmed a complete archive of the day; after a restart (the date set back by hand) a
// run cannot read a table, and the staging folder no longer has the complete archive: this run's
// never goes over the server's.
TEST_F(RunFaults, AnArchiveLackingMoreThanTheServersCopyOfTheDayIsNeverSentOverIt) {
    std::ofstream(data / "a.txt") << "a";
    const auto finalWithComment = [&](std::size_t lacks) {
        return [&, lacks](const std::string& path) {
            std::filesystem::remove(vitrano::platform::fsPath(path));
            vitrano::archive::ZipWriter().add(path, {vitrano::platform::utf8Path(data / "a.txt")}, nullptr,
                                              vitrano::archive::completenessComment(lacks));
        };
    };
    archives.writeFinal = finalWithComment(0);
    EXPECT_EQ(execute(Forced), RunOutcome::Sent);
    ASSERT_EQ(events.lines("upload: ").size(), 1u);

    vitrano::schedule::BackupRun restarted{parts};
    table.dataBackup = vitrano::platform::Date::fromYmd(2026, 12, 10);
    table.advances = 0;
    archives.missing.assign(1, "Cannot copy /loja/Vendas.ADT to /backup/Vendas.ADT: Permission denied");
    archives.writeFinal = finalWithComment(1);
    log.clear();
    EXPECT_EQ(execute(restarted, Scheduled), RunOutcome::Failed);
    EXPECT_TRUE(events.lines("upload: ").empty()) << "the server's complete archive stays";
    ASSERT_TRUE(results.back().failure);
    EXPECT_EQ(results.back().failure->kind(), vitrano::platform::FailureKind::FilesLeftOut);
    EXPECT_NE(std::string(results.back().failure->what()).find("today's archive on the FTP server 0"),
              std::string::npos)
        << results.back().failure->what();
    EXPECT_EQ(table.advances, 0) << "the date stays due";

    // As complete as the server's: it goes, with the shop's newer data.
    archives.missing.clear();
    archives.writeFinal = finalWithComment(0);
    log.clear();
    EXPECT_EQ(execute(restarted, Scheduled), RunOutcome::Sent);
    EXPECT_EQ(events.lines("upload: ").size(), 1u);
}

// The day's better archive was made but its upload failed; a later run cannot read a table. The
// better archive goes to the server in place of this run's, and only once; when it is complete, it is
// the day's backup.
TEST_F(RunFaults, TheDaysEarlierBetterArchiveGoesToTheServerWhenItHadNotGoneYet) {
    std::ofstream(data / "a.txt") << "a";
    for (const std::size_t earlierLacks : {0u, 1u}) {
        std::filesystem::remove(vitrano::platform::fsPath(vitrano::config::serverCopiesFile())); // nothing sent yet
        table.dataBackup = vitrano::platform::Date::fromYmd(2026, 12, 10);
        table.advances = 0;
        vitrano::schedule::BackupRun fresh{parts};
        archives.keeps = vitrano::archive::FinalArchive::ThisRuns;
        archives.missing.assign(earlierLacks, "Cannot read /loja/XML/b.xml: Permission denied");
        archives.writeFinal = [&](const std::string& path) {
            std::filesystem::remove(vitrano::platform::fsPath(path));
            vitrano::archive::ZipWriter().add(path, {vitrano::platform::utf8Path(data / "a.txt")}, nullptr,
                                              vitrano::archive::completenessComment(earlierLacks));
        };
        upload.ending = vitrano::testing::FakeUpload::Ending::Failed;
        EXPECT_EQ(execute(fresh, Scheduled), RunOutcome::Failed);
        upload.ending = vitrano::testing::FakeUpload::Ending::Completed;
        log.clear();

        archives.missing.assign(2, "Cannot copy /loja/Vendas.ADT to /backup/Vendas.ADT: Permission denied");
        archives.keeps = vitrano::archive::FinalArchive::EarlierMoreComplete;
        const RunOutcome outcome = execute(fresh, Scheduled);
        ASSERT_EQ(events.lines("upload: ").size(), 1u) << earlierLacks;
        EXPECT_TRUE(events.lines("upload: ")[0].ends_with("(incomplete)"))
            << "whatever the earlier archive holds, the shop's current files are not all in it";
        ASSERT_TRUE(results.back().failure) << "the shop's files of now are not all backed up";
        EXPECT_EQ(results.back().failure->kind(), vitrano::platform::FailureKind::FilesLeftOut);
        EXPECT_EQ(events.lines("transfer: ").back(), "incomplete") << "told as no complete backup";
        if (earlierLacks == 0) {
            EXPECT_EQ(outcome, RunOutcome::Sent) << "a complete backup of the day is on the server";
            EXPECT_EQ(table.advances, 1);
        } else {
            EXPECT_EQ(outcome, RunOutcome::Failed);
            EXPECT_NE(std::string(results.back().failure->what()).find("stays and is the day's backup"),
                      std::string::npos)
                << results.back().failure->what();
            EXPECT_EQ(table.advances, 0) << "the date stays due";
            EXPECT_EQ(execute(fresh, Scheduled), RunOutcome::Failed);
            EXPECT_EQ(events.lines("upload: ").size(), 1u) << "not again once it went";
        }
    }
}

// What went under the day's name before does not count for a later archive that took the name: when
// that one's upload failed, a still later, worse run sends it.
TEST_F(RunFaults, AnArchiveThatTookTheNameAfterAnUploadIsSentWhenItsOwnUploadFailed) {
    archives.missing = {"Cannot read /loja/XML/b.xml: Permission denied"};
    EXPECT_EQ(execute(Scheduled), RunOutcome::Failed); // the incomplete archive went
    archives.missing.clear();
    upload.ending = vitrano::testing::FakeUpload::Ending::Failed;
    EXPECT_EQ(execute(Scheduled), RunOutcome::Failed); // the complete one took the name, did not go
    upload.ending = vitrano::testing::FakeUpload::Ending::Completed;
    log.clear();
    archives.missing = {"Cannot copy /loja/Vendas.ADT to /backup/Vendas.ADT: Permission denied"};
    archives.keeps = vitrano::archive::FinalArchive::EarlierMoreComplete;
    execute(Scheduled);
    EXPECT_EQ(events.lines("upload: ").size(), 1u);
}

// The archive's own failure is the run's failure, for its owner to tell; the tables cut to their
// header are log lines and in the run's line; neither stops the run.
TEST_F(RunFaults, ArchiveFailuresAndTablesCutToTheirHeaderAreReported) {
    archives.cut = {"Vendas.ADT"};
    EXPECT_EQ(execute(Scheduled), RunOutcome::Sent) << "a table cut to its header is no failure";
    ASSERT_EQ(runNotes().size(), 1u);
    EXPECT_TRUE(runNotes()[0].starts_with("cut to header: Vendas.ADT: the point of sale kept writing it"))
        << runNotes()[0];
    EXPECT_NE(vitrano::schedule::summaryLine(results[0]).find(" cut=\"Vendas.ADT\" "), std::string::npos);
    EXPECT_FALSE(results[0].failure);

    archives.writesTables = false;
    EXPECT_EQ(execute(Scheduled), RunOutcome::Failed);
    ASSERT_TRUE(results[1].failure);
    EXPECT_EQ(results[1].failure->kind(), vitrano::platform::FailureKind::Archive);
    EXPECT_EQ(std::string(results[1].failure->what()), "Cannot write DADOS.zip: No space left on device");
    EXPECT_TRUE(events.lines("failed: ").empty()) << "the run tells no failure of its own: its owner does";
}

// The staging folder lost the day's complete archive; the data folder still has it, and a run that
// lacks a file leaves it there.
TEST_F(RunFaults, TheDataFoldersCopyIsReplacedOnlyByAnArchiveAtLeastAsComplete) {
    std::ofstream(data / "a.txt") << "a";
    const auto archiveLacking = [&](const std::filesystem::path& path, std::size_t lacking) {
        std::filesystem::remove(path);
        vitrano::archive::ZipWriter().add(vitrano::platform::utf8Path(path),
                                          {vitrano::platform::utf8Path(data / "a.txt")}, nullptr,
                                          vitrano::archive::completenessComment(lacking));
    };
    const std::filesystem::path copy = data / vitrano::platform::fsPath(archives.finalName);
    for (const std::size_t lacking : {1u, 0u}) {
        archiveLacking(copy, 0);
        archives.missing.assign(lacking,
                                "Cannot copy /loja/Vendas.ADT to /backup/Vendas.ADT: Permission denied");
        archives.writeFinal = [&](const std::string& path) {
            archiveLacking(vitrano::platform::fsPath(path), lacking);
        };
        std::filesystem::last_write_time(copy, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::hours(1));
        const auto before = std::filesystem::last_write_time(copy);
        execute(Scheduled);
        EXPECT_EQ(vitrano::archive::filesLeftOutOf(vitrano::platform::utf8Path(copy)), 0u) << lacking;
        EXPECT_EQ(std::filesystem::last_write_time(copy) == before, lacking != 0) << lacking;
    }
}

} // namespace
