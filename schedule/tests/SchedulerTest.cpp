/*
 * Tests Scheduler::tick, which decides from the fake clock and the stored DataBackup date whether
 * a backup is due. Each tick records its steps in desktop.log: timer off, a checking status, a
 * minimise, an optional run, the status with the next date, then timer on. The tests also cover
 * closing an FTP connection left open, stopping at a failure, the growing waits after failed runs
 * and their reset, and logging an empty or far-ahead date only once. checkAt builds a fresh
 * Scheduler for each check, so no wait or once-only state carries from one check to the next.
 */
#include "schedule/Scheduler.h"

#include "schedule/tests/RunFixture.h"

using vitrano::platform::Date;

namespace {

class Scheduler : public vitrano::testing::RunFixture {
protected:
    // The check opens the table itself and must leave it closed again; one test asserts that.
    Scheduler() { table.opened = false; }

    // One check at the given time with the given stored date; returns the runs started.
    int checkAt(int hours, int minutes, int seconds, Date stored) {
        clock.set(Date::fromYmd(2026, 12, 10), hours, minutes, seconds);
        table.dataBackup = stored;
        // Cleared so each case's log holds only that check's steps.
        desktop.log.clear();
        int runs = 0;
        vitrano::schedule::Scheduler scheduler(
            parts, [this] { desktop.log.push_back("minimise"); },
            [&] {
                ++runs;
                desktop.log.push_back("run");
                std::string forced = "N";
                return run.execute(forced);
            });
        scheduler.tick();
        return runs;
    }

    const Date today = Date::fromYmd(2026, 12, 10);
};

} // namespace

// A check runs the backup only from 16:00 onward on a stored date of today or earlier. 15:59:59 is
// too early. A stored 11/12 is not yet due. An empty date never runs. A past date at 09:00 still
// waits for 16:00, while 07/12 at 16:00:05 catches up a missed day.
TEST_F(Scheduler, RunsTheBackupOnlyWhenItIsDue) {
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

TEST_F(Scheduler, ACheckWithoutABackupShowsTheStoredDatePausesAndHides) {
    checkAt(10, 0, 0, today);
    EXPECT_EQ(desktop.log, (std::vector<std::string>{"timer off", "status: Verificando status do backup...",
                                                     "status: Próximo backup em 10/12/2026 às 16h",
                                                     "minimise", "timer on"}));
    // The check pauses five seconds on the fake clock before minimising.
    EXPECT_EQ(clock.slept, std::chrono::milliseconds(5000));
    EXPECT_FALSE(table.opened);
    // root comes from SandboxRoot; the staging folder is "Backup" under it.
    EXPECT_TRUE(std::filesystem::is_directory(root / "Backup")) << "the staging folder is made when missing";
}

TEST_F(Scheduler, ADueCheckHidesTheWindowRunsAndThenShowsTheNewDate) {
    // The first two entries are "timer off" and the checking status, so the window is minimised
    // before the run starts.
    ASSERT_EQ(checkAt(16, 0, 5, today), 1);
    const auto& log = desktop.log;
    EXPECT_EQ(log[2], "minimise");
    EXPECT_EQ(log[3], "run");
    // The run moves the stored date to the day after the clock's date, 11/12/2026.
    EXPECT_EQ(desktop.statuses().back(), "Próximo backup em 11/12/2026 às 16h");
    EXPECT_EQ(log.back(), "timer on");
}

TEST_F(Scheduler, AnEmptyDateAndAMissingConnectionHaveTheirOwnTexts) {
    checkAt(17, 0, 0, Date());
    // An empty date leaves nothing between "em" and "às".
    EXPECT_EQ(desktop.statuses().back(), "Próximo backup em  às 16h");
    internet.online = false;
    EXPECT_EQ(checkAt(17, 0, 0, today), 0);
    EXPECT_EQ(desktop.statuses().back(), "Sem conexão com a internet. Aguardando nova tentativa...");
}

TEST_F(Scheduler, ClosesAnFtpConnectionLeftOpenByAnEarlierRun) {
    upload.open = true;
    checkAt(10, 0, 0, today);
    // The leftover connection is quit right after the first status, before anything else happens.
    EXPECT_EQ(desktop.log[2], "ftp quit");
    EXPECT_FALSE(upload.open);
}

TEST_F(Scheduler, AFailingCheckStopsWhereItFailsWithTheTimerOff) {
    table.failOn = "open";
    // The failure at open leaves tick by exception: the timer stays off and no pause has happened
    // yet, so the pause comes after the table is read.
    EXPECT_THROW(checkAt(16, 30, 0, today), vitrano::platform::Failure);
    EXPECT_FALSE(desktop.timer_.on);
    EXPECT_EQ(clock.slept, std::chrono::milliseconds(0));
}

// A failing upload at 16:00:05, with checks every eight seconds: the whole backup is redone only
// when the wait has passed, and the status line says when.
TEST_F(Scheduler, APersistentFailureIsRetriedAfterGrowingWaitsNotAtEveryCheck) {
    upload.ending = vitrano::testing::FakeUpload::Ending::Failed;
    table.opened = false;
    table.dataBackup = today;
    std::vector<std::string> logged;
    parts.log = [&](const std::string& kind, const std::string& text) {
        logged.push_back(kind + ": " + text);
    };
    int runs = 0;
    vitrano::schedule::Scheduler scheduler(
        parts, [] {},
        [&] {
            ++runs;
            std::string forced = "N";
            return run.execute(forced);
        });
    std::vector<int> runMinutes;
    clock.set(today, 16, 0, 5);
    // Each pass is eight seconds: the tick's five-second pause plus three more. Failed runs start
    // at minutes 0, 1, 3, 7 and 15, so the waits double as 1, 2, 4 and 8 minutes. The next wait of
    // 16 minutes gives 16:15 + 16 = 16:31 in the status line and the log.
    while (clock.now().msecsOfDay < vitrano::platform::LocalDateTime::msecs(16, 20, 0)) {
        const int before = runs;
        // Whole minutes past 16:00, read before the tick moves the clock.
        const int minute = clock.now().msecsOfDay / 60000 - 16 * 60;
        scheduler.tick(); // the pause moves the clock on by five seconds
        if (runs > before)
            runMinutes.push_back(minute);
        clock.advance(3000);
    }
    EXPECT_EQ(runMinutes, (std::vector<int>{0, 1, 3, 7, 15}));
    EXPECT_EQ(desktop.statuses().back(), "Próximo backup em 10/12/2026 às 16h - nova tentativa às 16:31");
    EXPECT_EQ(logged.back(),
              "retry: the backup failed; the next automatic attempt comes at 16:31 at the earliest");

    // Clears the wait, so the next tick runs at once. The completed upload then advances the date
    // to 11/12.
    scheduler.resetBackoff(); // a forced run
    upload.ending = vitrano::testing::FakeUpload::Ending::Completed;
    scheduler.tick();
    // Five failed runs plus this one.
    EXPECT_EQ(runs, 6);
    EXPECT_EQ(desktop.statuses().back(), "Próximo backup em 11/12/2026 às 16h");
}

// A failed run that took two minutes: the wait runs from its end, not its start, so the next whole
// backup does not follow at once.
TEST_F(Scheduler, TheWaitAfterAFailedRunIsCountedFromItsEnd) {
    table.dataBackup = today;
    int runs = 0;
    vitrano::schedule::Scheduler scheduler(
        parts, [] {},
        [&] {
            ++runs;
            // The run itself ends at 16:02:05. A one-minute wait from there gives 16:03:05, shown
            // as 16:03. The check at 16:02:50 is held back and the one at 16:03:10 runs.
            clock.advance(120 * 1000);
            return vitrano::schedule::RunOutcome::Failed;
        });
    clock.set(today, 16, 0, 5);
    scheduler.tick();
    EXPECT_EQ(desktop.statuses().back(), "Próximo backup em 10/12/2026 às 16h - nova tentativa às 16:03");
    clock.set(today, 16, 2, 50);
    scheduler.tick();
    EXPECT_EQ(runs, 1) << "held back until a minute after the failed run's end";
    clock.set(today, 16, 3, 10);
    scheduler.tick();
    EXPECT_EQ(runs, 2);
}

TEST_F(Scheduler, AnEmptyOrFarAheadDateIsLoggedOnceNotAtEveryCheck) {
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
        std::vector<std::string> logged;
        parts.log = [&](const std::string& kind, const std::string& text) {
            logged.push_back(kind + ": " + text);
        };
        // A new Scheduler for each case, so its memory of what was already logged starts empty.
        // Three ticks must still log just one line.
        vitrano::schedule::Scheduler scheduler(
            parts, [] {}, [] { return vitrano::schedule::RunOutcome::Sent; });
        table.dataBackup = c.stored;
        clock.set(today, 17, 0, 0);
        for (int check = 0; check < 3; ++check)
            scheduler.tick();
        EXPECT_EQ(logged, std::vector<std::string>{c.logged});
    }
    std::vector<std::string> logged;
    parts.log = [&](const std::string& kind, const std::string& text) {
        logged.push_back(kind + ": " + text);
    };
    vitrano::schedule::Scheduler scheduler(
        parts, [] {}, [] { return vitrano::schedule::RunOutcome::Sent; });
    // Exactly one year ahead is not "more than a year", so nothing is logged.
    table.dataBackup = Date::fromYmd(2027, 12, 10); // a year ahead: an ordinary date
    scheduler.tick();
    EXPECT_TRUE(logged.empty());
}
