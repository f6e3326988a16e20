#include "schedule/BackupControl.h"

#include "schedule/tests/RunFixture.h"

#include <algorithm>

using vitrano::platform::Date;

namespace {

class Checks : public vitrano::testing::RunFixture {
protected:
    Checks() { table.opened = false; }

    // One check at the given time with the given stored date; returns the runs started.
    int checkAt(int hours, int minutes, int seconds, Date stored) {
        clock.set(Date::fromYmd(2026, 12, 10), hours, minutes, seconds);
        table.dataBackup = stored;
        log.clear();
        vitrano::schedule::BackupControl control(parts);
        control.check();
        return runs();
    }
    int runs() const { return static_cast<int>(events.lines("stage: tables").size()); }

    const Date today = Date::fromYmd(2026, 12, 10);
};

} // namespace

TEST_F(Checks, RunTheBackupOnlyWhenItIsDue) {
    const struct {
        int h, m, s;
        Date stored;
        int runs;
    } cases[] = {
        {15, 59, 59, today, 0},
        {16, 0, 0, today, 1},
        {16, 0, 5, Date::fromYmd(2026, 12, 7), 1}, // a day missed with the computer off
        {23, 0, 0, Date::fromYmd(2026, 12, 11), 0},
        {18, 0, 0, Date(), 0},
        {9, 0, 0, Date::fromYmd(2026, 12, 1), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkAt(c.h, c.m, c.s, c.stored), c.runs) << c.h << ":" << c.m << " " << c.stored.text();
}

TEST_F(Checks, ACheckWithoutABackupShowsTheStoredDatePausesAndHides) {
    checkAt(10, 0, 0, today);
    EXPECT_EQ(log, (std::vector<std::string>{"timer off", "checking", "next backup: 10/12/2026", "to tray",
                                             "timer on"}));
    EXPECT_EQ(clock.slept, std::chrono::milliseconds(5000));
    EXPECT_FALSE(table.opened);
    EXPECT_TRUE(std::filesystem::is_directory(root / "Backup")) << "the staging folder is made when missing";
}

TEST_F(Checks, ADueCheckHidesTheWindowRunsAndThenShowsTheNewDate) {
    ASSERT_EQ(checkAt(16, 0, 5, today), 1);
    EXPECT_EQ(log[2], "to tray");
    EXPECT_EQ(log[3], "run under way");
    EXPECT_EQ(log[4], "backup began");
    EXPECT_EQ(events.lines("next backup: ").back(), "11/12/2026");
    EXPECT_EQ(log.back(), "timer on");
}

TEST_F(Checks, AnEmptyDateAndAMissingConnectionHaveTheirOwnTexts) {
    checkAt(17, 0, 0, Date());
    EXPECT_EQ(events.lines("next backup: ").back(), "");
    internet.online = false;
    EXPECT_EQ(checkAt(17, 0, 0, today), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"timer off", "checking", "offline", "to tray", "timer on"}));
}

TEST_F(Checks, CloseAnFtpConnectionLeftOpenByAnEarlierRun) {
    upload.open = true;
    checkAt(10, 0, 0, today);
    EXPECT_EQ(log[2], "ftp quit");
    EXPECT_FALSE(upload.open);
}

// The check stops where it fails; the timer goes back on and the failure is told once all is put back.
TEST_F(Checks, AFailingCheckStopsWhereItFailsAndIsToldAfterTheTimerIsBackOn) {
    table.failOn = "open";
    checkAt(16, 30, 0, today);
    EXPECT_EQ(clock.slept, std::chrono::milliseconds(0));
    EXPECT_TRUE(events.lines("next backup").empty());
    ASSERT_EQ(events.lines("failed: ").size(), 1u);
    EXPECT_LT(std::find(log.begin(), log.end(), "recovered"), std::find(log.begin(), log.end(), "timer on"));
    EXPECT_LT(std::find(log.begin(), log.end(), "timer on"),
              std::find_if(log.begin(), log.end(), [](auto& l) { return l.starts_with("failed: "); }));
}

// A failing upload at 16:00:05, with checks every eight seconds: the whole backup is redone only
// when the wait has passed, and the status line says when.
TEST_F(Checks, APersistentFailureIsRetriedAfterGrowingWaitsNotAtEveryCheck) {
    upload.ending = vitrano::testing::FakeUpload::Ending::Failed;
    table.opened = false;
    table.dataBackup = today;
    vitrano::schedule::BackupControl control(parts);
    std::vector<int> runMinutes;
    clock.set(today, 16, 0, 5);
    while (clock.now().msecsOfDay < vitrano::platform::LocalDateTime::msecs(16, 20, 0)) {
        const int before = runs();
        const int minute = clock.now().msecsOfDay / 60000 - 16 * 60;
        control.check(); // the pause moves the clock on by five seconds
        if (runs() > before)
            runMinutes.push_back(minute);
        clock.advance(3000);
    }
    EXPECT_EQ(runMinutes, (std::vector<int>{0, 1, 3, 7, 15}));
    EXPECT_EQ(events.lines("next backup: ").back(), "10/12/2026 - retry at 16:31");
    EXPECT_EQ(events.lines("failed: ").size(), 5u) << "each failed run told once it is over";
    EXPECT_EQ(runNotes().back(),
              "retry: the backup failed; the next automatic attempt comes at 16:31 at the earliest");

    control.forceRun(); // fails too, but lets the next automatic attempt come at once
    EXPECT_EQ(runs(), 6);
    upload.ending = vitrano::testing::FakeUpload::Ending::Completed;
    control.check();
    EXPECT_EQ(runs(), 7);
    EXPECT_EQ(events.lines("next backup: ").back(), "11/12/2026");
}

// A failed run that took two minutes: the wait runs from its end, not its start, so the next whole
// backup does not follow at once.
TEST_F(Checks, TheWaitAfterAFailedRunIsCountedFromItsEnd) {
    table.opened = false;
    table.dataBackup = today;
    upload.ending = vitrano::testing::FakeUpload::Ending::Failed;
    upload.during = [&] { clock.advance(120 * 1000); };
    vitrano::schedule::BackupControl control(parts);
    clock.set(today, 16, 0, 5);
    control.check();
    EXPECT_EQ(events.lines("next backup: ").back(), "10/12/2026 - retry at 16:03");
    clock.set(today, 16, 2, 50);
    control.check();
    EXPECT_EQ(runs(), 1) << "held back until a minute after the failed run's end";
    clock.set(today, 16, 3, 10);
    control.check();
    EXPECT_EQ(runs(), 2);
}

TEST_F(Checks, AnEmptyOrFarAheadDateIsLoggedOnceNotAtEveryCheck) {
    table.opened = false;
    const struct {
        Date stored;
        const char* logged;
    } cases[] = {
        {Date(), "no backup: the store record's next backup date (DataBackup) is empty: no backup is made"},
        {Date::fromYmd(2028, 1, 5),
         "no backup: the store record's next backup date (DataBackup) is 05/01/2028, "
         "more than a year ahead: no backup is made until then"},
    };
    for (const auto& c : cases) {
        events.journal.clear();
        vitrano::schedule::BackupControl control(parts);
        table.dataBackup = c.stored;
        clock.set(today, 17, 0, 0);
        for (int check = 0; check < 3; ++check)
            control.check();
        EXPECT_EQ(runNotes(), std::vector<std::string>{c.logged});
    }
    events.journal.clear();
    vitrano::schedule::BackupControl control(parts);
    table.dataBackup = Date::fromYmd(2027, 12, 10); // a year ahead: an ordinary date
    control.check();
    EXPECT_TRUE(runNotes().empty());
}

// While a run is under way Windows is told why the session should not end yet; however the run
// ends, a sent backup, a failed upload or a failure that leaves the run, the hold is released
// before the checks go on.
TEST_F(Checks, ARunHoldsTheSessionsEndUntilItIsOverHoweverItEnds) {
    using Ending = vitrano::testing::FakeUpload::Ending;
    for (const Ending ending : {Ending::Completed, Ending::Failed, Ending::Raises}) {
        upload.ending = ending;
        vitrano::schedule::BackupControl control(parts);
        control.forceRun();
        const auto hold = std::find(log.begin(), log.end(), "run under way");
        const auto release = std::find(log.begin(), log.end(), "run over");
        ASSERT_NE(hold, log.end()) << static_cast<int>(ending);
        ASSERT_NE(release, log.end()) << static_cast<int>(ending);
        EXPECT_LT(hold, std::find(log.begin(), log.end(), "stage: tables"));
        EXPECT_GT(release,
                  std::find_if(log.begin(), log.end(), [](auto& l) { return l.starts_with("upload: "); }));
        EXPECT_LT(release, std::find(log.begin(), log.end(), "timer on"));
        EXPECT_EQ(std::count(log.begin(), log.end(), "run over"), 1);
        // The run's failure, however it came, is told once the agent is as a completed run leaves it.
        const auto told = std::find_if(log.begin(), log.end(), [](auto& l) { return l.starts_with("failed: "); });
        EXPECT_EQ(told != log.end(), ending != Ending::Completed) << static_cast<int>(ending);
        if (told != log.end()) {
            EXPECT_GT(told, std::find(log.begin(), log.end(), "timer on"));
        }
        log.clear();
        upload.open = false;
    }
}
