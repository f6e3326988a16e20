/*
 * Drives the main window TBackupForm1 through a recording desktop and fake components, and checks
 * what it shows and logs. The tests cover its design settings, showing and minimising, balloons,
 * the display of escaping failures, the exit command and the session's end, forced runs, failed
 * checks, the last result kept across restarts, and how often failure boxes open. Form builds the
 * window with a factory that makes fake components and keeps typed pointers to them. DueForm adds
 * an installation root, a state file and a clock at 16:00:05 on the due day. The tests act through
 * tray choices, timer ticks, pump hooks and the fake archive's per-stage callback, then compare
 * the desktop's log, journal, boxes and statuses.
 */
#include "app/Backup.h"
#include "app/WindowRules.h"
#include "app/tests/FakeComponents.h"
#include "platform/Environment.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using vitrano::app::TBackupForm1;
using vitrano::testing::RecordingDesktop;
namespace platform = vitrano::platform;

namespace {

// The window over a recording desktop, with fakes for its components; the fakes stay
// reachable through the pointers below.
struct Form {
    // The window's third argument reports the given major version, which FormCreate turns into the
    // compact height.
    explicit Form(int osMajorVersion = 6, std::string lastResultFile = {})
        : lastResultFile_(std::move(lastResultFile)),
          form(
              desktop, [this](TBackupForm1&) { return components(); },
              [osMajorVersion] { return osMajorVersion; }) {}

    // Runs while form is being built: DueForm uses clock right after its base is done, so the
    // pointers are set by then. Each fake is recorded before the components are handed over.
    vitrano::app::Components components() {
        auto c = vitrano::testing::fakeComponents(desktop);
        c.lastResultFile = lastResultFile_;
        clock = static_cast<vitrano::testing::FakeClock*>(c.clock.get());
        internet = static_cast<vitrano::testing::FakeInternet*>(c.internet.get());
        table = static_cast<vitrano::testing::FakeStoreTable*>(c.Table1.get());
        archives = static_cast<vitrano::testing::FakeArchives*>(c.ZipMaster1.get());
        lookup = static_cast<vitrano::testing::FakeLookup*>(c.Zeos_FB_CRM.get());
        upload = static_cast<vitrano::testing::FakeUpload*>(c.IdFTP1.get());
        return c;
    }

    std::string lastResultFile_;
    RecordingDesktop desktop;
    // These pointers are declared before form, so their null initialisers run before form's
    // construction calls components(). Declared after form, they would overwrite the pointers just
    // set.
    vitrano::testing::FakeClock* clock = nullptr;
    vitrano::testing::FakeInternet* internet = nullptr;
    vitrano::testing::FakeStoreTable* table = nullptr;
    vitrano::testing::FakeArchives* archives = nullptr;
    vitrano::testing::FakeLookup* lookup = nullptr;
    vitrano::testing::FakeUpload* upload = nullptr;
    // Declared last, so the desktop and the state file name it uses already exist when it is
    // built.
    TBackupForm1 form;
};

} // namespace

TEST(CompactHeight, FollowsTheOperatingSystemsMajorVersion) {
    // Versions 5, 6 and 10 give a height; 0, 4 and -1 don't, and for those the expectation falls
    // back to the designed height.
    const std::pair<int, std::optional<int>> cases[] = {
        {5, 50}, {6, 55}, {10, 55}, {0, std::nullopt}, {4, std::nullopt}, {-1, std::nullopt}};
    for (const auto& [major, height] : cases) {
        EXPECT_EQ(vitrano::app::compactHeight(major), height) << major;
        Form f(major);
        // Read before FormCreate, as the height the window was designed with.
        const int designed = f.desktop.window_.height;
        f.form.FormCreate(nullptr);
        EXPECT_EQ(f.desktop.window_.height, height.value_or(designed)) << major;
    }
}

TEST(MainWindow, StartsWithItsDesignSettings) {
    // The window starts hidden while the tray icon shows, with the exit item second in the menu, a
    // 3000 ms timer running, and the forced-run flag empty rather than "N".
    Form f;
    EXPECT_EQ(f.desktop.window_.title, "Backup Vitrano");
    EXPECT_FALSE(f.desktop.window_.visible);
    EXPECT_EQ(f.desktop.tray_.toolTip, "Backup Vitrano");
    EXPECT_TRUE(f.desktop.tray_.visible);
    ASSERT_EQ(f.desktop.tray_.items.size(), 2u);
    EXPECT_EQ(f.desktop.tray_.items[0].caption, "Forçar Backup Agora");
    EXPECT_EQ(f.desktop.tray_.items[1].caption, "Finalizar Backup Vitrano");
    EXPECT_EQ(f.desktop.timer_.interval, 3000);
    EXPECT_TRUE(f.desktop.timer_.on);
    EXPECT_EQ(f.form.ForcedBackup, "");
}

TEST(MainWindow, ShowingTheHiddenWindowResetsItsWorkingState) {
    Form f;
    f.form.ForcedBackup = "S";
    f.desktop.gauge_.setMaxValue(1000);
    f.desktop.gauge_.setProgress(700);
    f.desktop.status_.setText("Subindo backup para o hosting...");

    // A tray double-click while the window is hidden shows it and resets the flag, the gauge and
    // the status text.
    f.desktop.tray_.onDoubleClick();

    EXPECT_TRUE(f.desktop.window_.visible);
    EXPECT_EQ(f.form.ForcedBackup, "N");
    EXPECT_EQ(f.desktop.gauge_.progress(), 0);
    EXPECT_EQ(f.desktop.status_.text(), "Pesquisando informações sobre o backup...");
    EXPECT_EQ(f.desktop.pumps(), 1) << "pending events are handled before the show returns";
}

TEST(MainWindow, ShowingTheVisibleWindowOnlyBringsItForward) {
    Form f;
    f.desktop.tray_.onDoubleClick();
    f.form.ForcedBackup = "S";
    f.desktop.status_.setText("Compactando tabelas *.ADT...");

    // The window is already visible, so the second show only brings it forward, and the flag and
    // status set in between survive.
    f.desktop.tray_.onDoubleClick();

    EXPECT_EQ(f.form.ForcedBackup, "S");
    EXPECT_EQ(f.desktop.status_.text(), "Compactando tabelas *.ADT...");
    EXPECT_EQ(f.desktop.lines("show").size(), 2u);
}

TEST(MainWindow, MinimiseToTrayHidesWithdrawsTheBalloonAndKeepsOffTheTaskbar) {
    Form f;
    f.desktop.tray_.onDoubleClick();
    f.form.balloonNotice("Iniciando backup Sistema Vitrano");
    // Cleared so the comparison covers only the minimise's own entries, with hide before the
    // balloon's withdrawal.
    f.desktop.log.clear();

    f.form.ApplicationEvents1Minimize(nullptr);

    EXPECT_FALSE(f.desktop.window_.visible);
    EXPECT_TRUE(f.desktop.window_.offTaskbar);
    EXPECT_TRUE(f.desktop.tray_.visible);
    EXPECT_EQ(f.desktop.log, (std::vector<std::string>{"hide", "withdraw balloon"}));
}

TEST(MainWindow, TheWindowSystemsMinimiseGoesToTheTray) {
    Form f;
    f.desktop.tray_.onDoubleClick();
    // The window system's own minimise hides the window as well.
    f.desktop.window_.onMinimize();
    EXPECT_FALSE(f.desktop.window_.visible);
}

TEST(BalloonNotice, CarriesTheAgentsTitleAndTheInformationIconForTenSeconds) {
    Form f;
    f.form.balloonNotice("Backup Sistema Vitrano realizado com sucesso");
    // Each balloon line holds the title, the text and the timeout in milliseconds; 10000 is the
    // ten seconds.
    EXPECT_EQ(f.desktop.lines("tray balloon: "),
              std::vector<std::string>{
                  "Informação Backup Vitrano | Backup Sistema Vitrano realizado com sucesso | 10000"});
}

TEST(FailureDisplay, ShowsEscapingFailuresWithAFullStopAndSwallowsTheSilentAbort) {
    Form f;
    // A store-table Failure shows that kind's box text followed by its own message. A plain
    // exception shows the general box, and a SilentAbort shows and logs nothing.
    f.form.handleEvent([] {
        throw platform::Failure(platform::FailureKind::StoreTable, "Table1: Field 'CNPJ' not found",
                                {.component = "Table1", .ownWords = "Field 'CNPJ' not found"});
    });
    f.form.handleEvent([] { throw std::runtime_error("Socket Error # 10061"); });
    f.form.handleEvent([] { throw platform::SilentAbort(); });
    EXPECT_EQ(f.desktop.boxes(),
              (std::vector<std::string>{
                  "Não foi possível usar a tabela da loja (CadLojas.adt). Confira se o sistema Vitrano está "
                  "instalado e se a pasta de dados está acessível.\n\nTable1: Field 'CNPJ' not found.",
                  "Ocorreu um erro inesperado no Backup Vitrano. Se ele se repetir, avise o suporte do "
                  "Vitrano."}));
    // The journal keeps the raw messages, each closed with a full stop, and nothing for the silent
    // abort.
    EXPECT_EQ(f.desktop.journal,
              (std::vector<std::string>{"failure: Table1: Field 'CNPJ' not found.", "failure: Socket Error # 10061."}))
        << "the log keeps the facts for support staff";
}

TEST(ExitCommand, EndsTheProgramWithoutAnyMessage) {
    Form f;
    f.desktop.tray_.choose("Finalizar Backup Vitrano");
    EXPECT_TRUE(f.desktop.loop_.terminating);
    EXPECT_TRUE(f.desktop.boxes().empty());
}

TEST(SessionEnd, EndsTheProgramAsTheExitCommandDoes) {
    Form f;
    // The form must have installed a session-end handler for the next call to test anything.
    ASSERT_TRUE(f.desktop.loop_.onSessionEnd);
    f.desktop.loop_.onSessionEnd();
    EXPECT_TRUE(f.desktop.loop_.terminating);
    EXPECT_TRUE(f.desktop.boxes().empty());
}

namespace {

// A form whose store record is due today at 16:00:05, in an installation root of its own.
struct DueForm : Form {
    // The base Form is fully built before this body runs, so the fake clock and table exist here.
    // The state file lies inside the sandbox and goes with it.
    DueForm() : Form(6, vitrano::platform::utf8Path(sandbox() / "BackupVitrano.state")) {
        root = sandbox();
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "Loja");
        vitrano::platform::setEnvironmentVariable("VITRANO_ROOT", vitrano::platform::utf8Path(root));
        // The store record is due today and the clock stands at 16:00:05, so the first timer tick
        // runs a backup.
        clock->set(platform::Date::fromYmd(2026, 12, 10), 16, 0, 5);
        table->clock = clock;
        table->dataBackup = platform::Date::fromYmd(2026, 12, 10);
        table->folder = (root / "Loja").string();
    }
    ~DueForm() {
        std::filesystem::remove_all(root);
        vitrano::platform::unsetEnvironmentVariable("VITRANO_ROOT");
    }
    // Counts runs by their table stages in the recording log.
    size_t runs() const { return desktop.lines("stage: tables").size(); }
    const std::string& lastResultFile() const { return lastResultFile_; }
    // One sandbox per process, shared by every DueForm in it; each one removes the sandbox when it
    // is destroyed.
    static std::filesystem::path sandbox() {
        return std::filesystem::temp_directory_path() /
               ("form-test-" + std::to_string(vitrano::platform::currentProcessId()));
    }
    std::filesystem::path root;
};

} // namespace

TEST(ForcedBackup, RunsACompleteBackupAtAnyTimeAndGivesTheTimerBack) {
    DueForm f;
    // At 9:30, with the due date months ahead, no scheduled run would start; the forced one runs
    // anyway.
    f.clock->set(platform::Date::fromYmd(2026, 12, 10), 9, 30, 0);
    f.table->dataBackup = platform::Date::fromYmd(2027, 3, 1);
    // Called at each archive stage, so these must hold for the whole run: the flag set, the timer
    // stopped and the table open.
    f.archives->during = [&](const std::string&) {
        EXPECT_EQ(f.form.ForcedBackup, "S");
        EXPECT_FALSE(f.desktop.timer_.on);
        EXPECT_TRUE(f.table->opened);
    };
    f.desktop.tray_.choose("Forçar Backup Agora");
    EXPECT_EQ(f.runs(), 1u);
    // A complete run moves the due date to the day after the run, not to the day after the old due
    // date.
    EXPECT_EQ(f.table->dataBackup, platform::Date::fromYmd(2026, 12, 11));
    EXPECT_EQ(f.form.ForcedBackup, "N");
    EXPECT_TRUE(f.desktop.timer_.on);
    EXPECT_FALSE(f.table->opened);
    EXPECT_TRUE(f.desktop.boxes().empty());
}

// Showing the window resets the flag; the run was forced all the same and gives the timer back at its end.
TEST(ForcedBackup, KeepsTheTimerOffUntilItsEndEvenWhenTheWindowIsShownMeanwhile) {
    DueForm f;
    // The double-click during the tables stage resets the flag mid-run, yet the timer must stay
    // off at every later stage.
    f.archives->during = [&](const std::string& stage) {
        EXPECT_FALSE(f.desktop.timer_.on) << stage;
        if (stage == "tables")
            f.desktop.tray_.onDoubleClick();
    };
    f.desktop.log.clear();
    f.desktop.tray_.choose("Forçar Backup Agora");
    EXPECT_EQ(f.runs(), 1u);
    EXPECT_EQ(f.form.ForcedBackup, "N");
    // Exactly one stop and one restart of the timer across the whole run.
    EXPECT_EQ(f.desktop.lines("timer "), (std::vector<std::string>{"off", "on"}));
}

TEST(ForcedBackup, ThatFailsWithoutAFailureBoxEndsTheFlagToo) {
    DueForm f;
    f.upload->ending = vitrano::testing::FakeUpload::Ending::Failed;
    f.desktop.tray_.choose("Forçar Backup Agora");
    EXPECT_EQ(f.runs(), 1u);
    // A failed upload leaves the due date where it was.
    EXPECT_EQ(f.table->advances, 0);
    EXPECT_EQ(f.form.ForcedBackup, "N");
    EXPECT_TRUE(f.desktop.timer_.on);
}

TEST(ForcedBackup, WithoutAConnectionOnlySaysSo) {
    DueForm f;
    f.internet->online = false;
    f.desktop.tray_.choose("Forçar Backup Agora");
    EXPECT_EQ(f.desktop.statuses(),
              std::vector<std::string>{"Sem conexão com a internet. Aguardando nova tentativa..."});
    EXPECT_EQ(f.runs(), 0u);
    // No run started, so the flag set by the choice stays "S" while the timer goes on.
    EXPECT_EQ(f.form.ForcedBackup, "S");
    EXPECT_TRUE(f.desktop.timer_.on);
}

TEST(ForcedBackup, IsRefusedWhileARunIsUnderWay) {
    DueForm f;
    f.archives->during = [&](const std::string& stage) {
        if (stage == "receipts") {
            // Both ways in are tried during the run: the disabled menu item, and the handler
            // called directly.
            f.desktop.tray_.choose("Forçar Backup Agora"); // the item is disabled
            f.form.ForarBackupAgora1Click(nullptr);        // and the command ignored
        }
    };
    f.desktop.timer_.onTimer();
    EXPECT_EQ(f.runs(), 1u);
    // Checked after the tick returns, by which time the run has re-enabled the item.
    EXPECT_TRUE(f.desktop.tray_.items[0].enabled) << "available again once the check is over";
}

TEST(FailedCheck, IsShownAndTheAgentCarriesOn) {
    DueForm f;
    f.form.FormCreate(nullptr);
    f.upload->ending = vitrano::testing::FakeUpload::Ending::Raises;
    f.desktop.timer_.onTimer();
    // The clock stands at 16:00:05, and the box names 16:01 as the next attempt.
    const std::string shown = "Sem conexão com o servidor de backup. Verifique a conexão com a internet. "
                              "Nova tentativa às 16:01.";
    EXPECT_EQ(f.desktop.boxes(), std::vector<std::string>{shown});
    EXPECT_FALSE(f.table->opened);
    EXPECT_FALSE(f.lookup->open);
    EXPECT_FALSE(f.upload->open);
    EXPECT_TRUE(f.desktop.timer_.on) << "automatic checks go on";
    EXPECT_EQ(f.table->dataBackup, platform::Date::fromYmd(2026, 12, 10));

    // Everything is put back before the box, which may wait for hours.
    const auto& log = f.desktop.log;
    const auto box = std::find(log.begin(), log.end(), "box: " + shown);
    const auto upload = std::find_if(log.begin(), log.end(),
                                     [](const std::string& line) { return line.starts_with("upload: "); });
    ASSERT_LT(upload, box);
    // Each step is searched from the upload line onward and must come before the box line.
    for (const char* step : {"lookup closed", "ftp quit", "height: 55", "timer on"})
        EXPECT_LT(std::find(upload, log.end(), step), box) << step;
}

TEST(FailedCheck, AFailedForcedRunGivesBackTheTimerAndTheFlag) {
    DueForm f;
    // A failing lookup ends the forced run with a box; the table stays closed, and the flag and
    // timer are given back.
    f.lookup->fail = true;
    f.desktop.tray_.choose("Forçar Backup Agora");
    ASSERT_EQ(f.desktop.boxes().size(), 1u);
    EXPECT_EQ(f.desktop.boxes()[0], "Não foi possível consultar o CRM da Vitrano para achar a pasta de backup "
                                    "da loja. Verifique a conexão com a internet.")
        << "a forced run names no next attempt";
    EXPECT_EQ(f.form.ForcedBackup, "N");
    EXPECT_TRUE(f.desktop.timer_.on);
    EXPECT_FALSE(f.table->opened);
}

// The exit command, or the session's end, during a run: it stops at its next event point.
TEST(ExitCommand, DuringARunStopsItQuietlyAsTheSessionsEndDoes) {
    // The same run is ended once by the exit item and once by the session-end handler; both must
    // end it the same way.
    const std::function<void(DueForm&)> endings[] = {
        [](DueForm& f) { f.desktop.tray_.choose("Finalizar Backup Vitrano"); },
        [](DueForm& f) { f.desktop.loop_.onSessionEnd(); }};
    for (const auto& end : endings) {
        DueForm f;
        f.archives->during = [&](const std::string& stage) {
            // Ending at the cleanup stage means the receipts stage never shows, the table closes
            // and the due date doesn't move.
            if (stage == "cleanup")
                end(f);
        };
        f.desktop.timer_.onTimer();
        EXPECT_TRUE(f.desktop.loop_.terminating);
        EXPECT_TRUE(f.desktop.boxes().empty());
        EXPECT_TRUE(f.desktop.lines("stage: receipts").empty());
        EXPECT_FALSE(f.table->opened);
        EXPECT_EQ(f.table->advances, 0);
    }
}

// A sign-out or shutdown the user went on with although the run held it: the cut run is logged and
// kept as such, and the next start tells the shop that the backup did not go out.
TEST(SessionEnd, DuringARunIsKeptAsCutAndTheNextStartShowsTheFailureNotice) {
    DueForm f;
    f.archives->during = [&](const std::string& stage) {
        if (stage == "cleanup")
            f.desktop.loop_.onSessionEnd();
    };
    f.desktop.timer_.onTimer();
    // Counted, not just found: the cut line must appear exactly once.
    EXPECT_EQ(std::count(f.desktop.journal.begin(), f.desktop.journal.end(),
                         "run: cut at 10/12/2026 16:00 by the agent's end (the session's end, or an "
                         "upgrade): the backup did not go out"),
              1);
    const std::string notice = "tray balloon: Informação Backup Vitrano | Ocorreu uma falha no backup. Será feito "
                               "outra tentativa em instantes.";
    EXPECT_TRUE(f.desktop.lines(notice).empty()) << "no notice while the session ends";

    // A plain Form on the same state file acts as the next start, and FormCreate shows the notice
    // from the saved cut.
    Form restarted(6, f.lastResultFile());
    restarted.form.FormCreate(&restarted.form);
    EXPECT_EQ(restarted.desktop.lines(notice).size(), 1u);
    EXPECT_EQ(restarted.desktop.tray_.toolTip, "Backup Vitrano\nÚltimo backup: 10/12/2026 16:00 - falhou");
    EXPECT_EQ(restarted.desktop.tray_.look, platform::TrayLook::Failed);

    // A second start still shows the notice, since no run has replaced the saved result.
    Form again(6, f.lastResultFile());
    again.form.FormCreate(&again.form);
    EXPECT_EQ(again.desktop.lines(notice).size(), 1u) << "until a run is recorded, each start tells it";
}

TEST(ForcedBackup, ChosenDuringACheckOrItsPauseRunsOnceRightAfterIt) {
    // Pumps 1 and 100 are the first and the last steps of the pause that ends the check.
    for (int pump : {1, 50, 100}) {
        DueForm f;
        // At 10:00 the record isn't due, so the check runs no backup and ends with its pause.
        f.clock->set(platform::Date::fromYmd(2026, 12, 10), 10, 0, 0); // a check without a run
        // The hook fires at the given event pump. Choosing twice there must still lead to a single
        // run, and none inside the check.
        f.desktop.atPump(pump, [&] {
            f.desktop.tray_.choose("Forçar Backup Agora");
            f.desktop.tray_.choose("Forçar Backup Agora"); // chosen twice, run once
            EXPECT_EQ(f.runs(), 0u) << "not inside the check";
        });
        f.desktop.timer_.onTimer();
        EXPECT_EQ(f.runs(), 1u) << pump;
        // The forced run must not cut the pause short: the clock must have slept the full 5000 ms.
        EXPECT_EQ(f.clock->slept, std::chrono::milliseconds(5000)) << "the check keeps its whole pause";
        const auto& log = f.desktop.log;
        const auto checkEnd = std::find(log.begin(), log.end(), "timer on");
        const auto forced = std::find(log.begin(), log.end(), "stage: tables");
        // The first "timer on" ends the check and must come before the first table stage.
        EXPECT_LT(checkEnd, forced) << "the forced run comes after the check";
        EXPECT_EQ(f.form.ForcedBackup, "N");
        EXPECT_TRUE(f.desktop.timer_.on);
    }
}

TEST(ForcedBackup, ChosenDuringACheckIsDroppedWhenTheExitFollows) {
    DueForm f;
    f.clock->set(platform::Date::fromYmd(2026, 12, 10), 10, 0, 0); // a check without a run
    // The exit, chosen right after the forced run at the same pump, drops the forced run.
    f.desktop.atPump(10, [&] {
        f.desktop.tray_.choose("Forçar Backup Agora");
        f.desktop.tray_.choose("Finalizar Backup Vitrano");
    });
    f.desktop.timer_.onTimer();
    EXPECT_TRUE(f.desktop.loop_.terminating);
    EXPECT_EQ(f.runs(), 0u);
    EXPECT_TRUE(f.desktop.balloons().empty());
    EXPECT_TRUE(f.desktop.lines("tray balloon: ").empty()) << "no backup starts while the agent ends";
}

TEST(TrayMenu, StaysAvailableDuringAChecksPauseAndIsDisabledOnlyDuringARun) {
    DueForm f;
    std::vector<bool> enabled;
    // Each archive stage records whether the forced-run item is enabled, and pump 60 in the pause
    // after the run records it once more.
    f.archives->during = [&](const std::string&) { enabled.push_back(f.desktop.tray_.items[0].enabled); };
    f.desktop.atPump(60, [&] { enabled.push_back(f.desktop.tray_.items[0].enabled); });
    f.desktop.timer_.onTimer(); // due: a run, then the pause
    // False at every stage of the run, and true in the pause that follows.
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, false, true}));
    // The successful run leaves the icon idle.
    EXPECT_EQ(f.desktop.tray_.look, platform::TrayLook::Idle);
}

TEST(LastResult, ShownInTheTooltipAndTheLookAndKeptAcrossRestarts) {
    using Ending = vitrano::testing::FakeUpload::Ending;
    const struct {
        Ending ending;
        const char* toolTip;
        platform::TrayLook look;
        const char* outcome;
    } cases[] = {
        {Ending::Failed, "Backup Vitrano\nÚltimo backup: 10/12/2026 16:00 - falhou",
         platform::TrayLook::Failed, "outcome=falhou failure=\"Permission denied.\""},
        {Ending::Completed, "Backup Vitrano\nÚltimo backup: 10/12/2026 16:00 - enviado",
         platform::TrayLook::Idle, "outcome=enviado"},
    };
    for (const auto& c : cases) {
        DueForm f;
        EXPECT_EQ(f.desktop.tray_.toolTip, "Backup Vitrano") << "no run recorded yet";
        f.upload->ending = c.ending;
        f.desktop.timer_.onTimer();
        EXPECT_EQ(f.desktop.tray_.toolTip, c.toolTip);
        EXPECT_EQ(f.desktop.tray_.look, c.look);
        ASSERT_FALSE(f.desktop.journal.empty());
        // The run summary is the journal's first line: start time, kind and table counts, with the
        // outcome at its end.
        const std::string& summary = f.desktop.journal[0];
        EXPECT_TRUE(summary.starts_with("run: started=10/12/2026 16:00:05 kind=scheduled tables="))
            << summary;
        EXPECT_TRUE(summary.ends_with(c.outcome)) << summary;

        // Only constructed, without FormCreate, because the presenter reads the saved result in
        // its constructor.
        Form restarted(6, f.lastResultFile());
        EXPECT_EQ(restarted.desktop.tray_.toolTip, c.toolTip);
        EXPECT_EQ(restarted.desktop.tray_.look, c.look);
    }
}

// A damaged store table fails every check: one box and one log line, then again an hour later,
// the line telling how often it came meanwhile.
TEST(FailureBoxes, ARepeatedFailureOpensOneBoxAndIsLoggedOnceAnHour) {
    DueForm f;
    // The table fails to open at every check, so no run ever advances the due date and each tick
    // tries again.
    f.table->failOn = "open";
    for (int check = 0; check < 3; ++check) {
        // Eight seconds between checks keeps all three failures well within an hour of the first.
        f.clock->advance(8000);
        f.desktop.timer_.onTimer();
        EXPECT_TRUE(f.desktop.timer_.on) << "the checks go on";
    }
    EXPECT_EQ(f.desktop.boxes().size(), 1u);
    ASSERT_EQ(f.desktop.journal.size(), 1u);
    EXPECT_EQ(f.desktop.tray_.look, platform::TrayLook::Failed);

    // An hour after the last check, the fourth failure reaches the hour. The first was logged with
    // repeats at 0, the second and third raised them to 2, and this one logs 2 + 1 = 3.
    f.clock->advance(60 * 60 * 1000);
    f.desktop.timer_.onTimer();
    EXPECT_EQ(f.desktop.boxes().size(), 2u) << "shown again an hour later";
    ASSERT_EQ(f.desktop.journal.size(), 2u);
    EXPECT_EQ(f.desktop.journal[1], f.desktop.journal[0] + " (3 times since it was last logged)");

    f.table->failOn.clear();
    // Still due, so this tick runs a backup that succeeds and resets both throttles.
    f.desktop.timer_.onTimer(); // due: a successful run
    EXPECT_EQ(f.desktop.tray_.look, platform::TrayLook::Idle);
    f.table->failOn = "open";
    f.desktop.timer_.onTimer();
    // The same failure after that success opens a box again at once.
    EXPECT_EQ(f.desktop.boxes().size(), 3u) << "shown again after a success in between";
}

TEST(FailureBoxes, AFailureWhileABoxIsOpenOpensNoSecondBoxAndTheChecksGoOn) {
    DueForm f;
    f.table->failOn = "open";
    // Runs while the first box is shown; the nested tick fails on reading, which is a different
    // failure.
    f.desktop.boxes_.whileOpen = [&] {
        f.table->failOn = "read"; // another failure, while the first box waits for the user
        f.desktop.timer_.onTimer();
    };
    f.desktop.timer_.onTimer();
    EXPECT_EQ(f.desktop.boxes().size(), 1u);
    // Both are logged, yet the nested one finds a box open and adds none.
    EXPECT_EQ(f.desktop.journal.size(), 2u) << "both failures are logged";
}

// A full staging disk: the archive's failure opens its box once the run is over, and while nobody
// answers it the checks go on; once there is room, the next attempt succeeds.
TEST(FailureBoxes, AnArchiveFailureIsShownAfterTheRunAndTheNextAttemptNeedsNoAnswer) {
    DueForm f;
    // The archive can't write its tables, as on a full disk, so the run fails with an archive
    // failure.
    f.archives->writesTables = false;
    int runsWhileOpen = 0;
    f.desktop.boxes_.whileOpen = [&] {
        EXPECT_TRUE(f.desktop.timer_.on);
        f.archives->writesTables = true; // room again
        f.archives->failure.reset();
        f.clock->advance(61 * 1000); // past the first wait after a failure
        f.desktop.timer_.onTimer();
        // runs() counts both runs: the failed first one, and the one started from inside the box.
        runsWhileOpen = static_cast<int>(f.runs());
    };
    f.desktop.timer_.onTimer();
    const std::string shown =
        "O arquivo de backup DADOS.zip não pôde ser gravado ou conferido, e nada dele foi enviado. Confira o "
        "espaço em disco e se um antivírus bloqueia a pasta de backup. Nova tentativa às 16:01.\n\nDetalhe: No "
        "space left on device.";
    ASSERT_EQ(f.desktop.boxes(), std::vector<std::string>{shown});
    EXPECT_EQ(runsWhileOpen, 2) << "the next attempt ran while the box was open";
    // The second run succeeded and moved the due date to the next day.
    EXPECT_EQ(f.table->dataBackup, platform::Date::fromYmd(2026, 12, 11));
    const auto& log = f.desktop.log;
    // The run's finishing status is logged before the box, so the box opens only after the run.
    EXPECT_LT(std::find(log.begin(), log.end(), "status: Finalizando backup..."),
              std::find(log.begin(), log.end(), "box: " + shown))
        << "no box inside the run";
}
