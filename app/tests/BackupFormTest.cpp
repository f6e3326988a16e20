#include <gtest/gtest.h>

#include "app/Backup.h"
#include "app/WindowRules.h"
#include "platform/Failure.h"
#include "tests/support/RecordingDesktop.h"

using vitrano::app::TBackupForm1;
using vitrano::testing::RecordingDesktop;
namespace platform = vitrano::platform;

namespace {

struct Form {
    explicit Form(int osMajorVersion = 6) : form(desktop, [osMajorVersion] { return osMajorVersion; }) {}
    RecordingDesktop desktop;
    TBackupForm1 form;
};

} // namespace

TEST(CompactHeight, FollowsTheOperatingSystemsMajorVersion) {
    const std::pair<int, std::optional<int>> cases[] = {{5, 50}, {6, 55}, {10, 55}, {0, std::nullopt},
                                                        {4, std::nullopt}, {-1, std::nullopt}};
    for (const auto& [major, height] : cases) {
        EXPECT_EQ(vitrano::app::compactHeight(major), height) << major;
        Form f(major);
        const int designed = f.desktop.window_.height;
        f.form.FormCreate(nullptr);
        EXPECT_EQ(f.desktop.window_.height, height.value_or(designed)) << major;
    }
}

TEST(MainWindow, StartsWithItsDesignSettings) {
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

    f.desktop.tray_.onDoubleClick();

    EXPECT_EQ(f.form.ForcedBackup, "S");
    EXPECT_EQ(f.desktop.status_.text(), "Compactando tabelas *.ADT...");
    EXPECT_EQ(f.desktop.lines("show").size(), 2u);
}

TEST(MainWindow, MinimiseToTrayHidesWithdrawsTheBalloonAndKeepsOffTheTaskbar) {
    Form f;
    f.desktop.tray_.onDoubleClick();
    f.form.balloonNotice("Iniciando backup Sistema Vitrano");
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
    f.desktop.window_.onMinimize();
    EXPECT_FALSE(f.desktop.window_.visible);
}

TEST(BalloonNotice, CarriesTheAgentsTitleAndTheInformationIconForTenSeconds) {
    Form f;
    f.form.balloonNotice("Backup Sistema Vitrano realizado com sucesso");
    EXPECT_EQ(f.desktop.lines("tray balloon: "),
              std::vector<std::string>{
                  "Informação Backup Vitrano | Backup Sistema Vitrano realizado com sucesso | 10000"});
}

TEST(FailureDisplay, ShowsEscapingFailuresWithAFullStopAndSwallowsTheSilentAbort) {
    Form f;
    f.form.handleEvent([] { throw platform::Failure("Table1: Field 'CNPJ' not found"); });
    f.form.handleEvent([] { throw platform::Failure("Ocorreu um erro."); });
    f.form.handleEvent([] { throw std::runtime_error("Socket Error # 10061"); });
    f.form.handleEvent([] { throw platform::SilentAbort(); });
    EXPECT_EQ(f.desktop.boxes(), (std::vector<std::string>{"Table1: Field 'CNPJ' not found.", "Ocorreu um erro.",
                                                           "Socket Error # 10061."}));
}

TEST(ExitCommand, EndsTheProgramWithoutAnyMessage) {
    Form f;
    f.desktop.tray_.choose("Finalizar Backup Vitrano");
    EXPECT_TRUE(f.desktop.loop_.terminating);
    EXPECT_TRUE(f.desktop.boxes().empty());
}
