// The log that support staff read: rotation at its size limit, a folder that cannot be written,
// and what the desktop writes into it.
#include "app/AgentLog.h"

#include "app/LoggedDesktop.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "tests/support/RecordingDesktop.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace app = vitrano::app;
namespace platform = vitrano::platform;
namespace fs = std::filesystem;

namespace {

// Gives each test an empty folder of its own, named by process id and test name, so that parallel
// runs never share files. The folder is removed again at the end.
class AgentLogFolder : public ::testing::Test {
protected:
    AgentLogFolder()
        : folder(fs::temp_directory_path() /
                 ("agent-log-" + std::to_string(platform::currentProcessId()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        // Removes whatever an earlier interrupted run left under the same name.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    ~AgentLogFolder() override { fs::remove_all(folder); }

    // The file's text with its line ends as "\n" (Windows writes "\r\n").
    static std::string text(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Dropping every carriage return lets one expected text match both line-end conventions.
        std::erase(bytes, '\r');
        return bytes;
    }

    fs::path folder;
};

TEST_F(AgentLogFolder, WritesTimeStampedUtf8LinesInAFolderItMakes) {
    const fs::path file = folder / "Log" / "BackupVitrano.log";
    app::AgentLog log(platform::utf8Path(file));
    log.write("status", "Limpando pasta temporária...");
    const std::string written = text(file);
    // Only the length is compared, because the time stamp differs with every run; the sample stamp
    // only has to have the same width.
    ASSERT_EQ(written.size(),
              std::string("2026-12-10 16:00:05 status: Limpando pasta temporária...\n").size())
        << written;
    EXPECT_TRUE(written.ends_with(" status: Limpando pasta temporária...\n")) << written;
    // In the layout yyyy-mm-dd hh:mm:ss, index 4 is the first dash and index 13 the first colon,
    // so these two checks pin the stamp's layout.
    EXPECT_EQ(written[4], '-');
    EXPECT_EQ(written[13], ':');
}

TEST_F(AgentLogFolder, RotatesAtTheSizeLimitKeepingFiveOlderFiles) {
    const fs::path file = folder / "BackupVitrano.log";
    app::AgentLog log(platform::utf8Path(file));
    const std::string line(1000, 'x');
    // Each line is over 1,000 bytes, so this writes more than eight files' worth: enough to fill
    // the current file and every older one, and to drop the oldest.
    const std::size_t lines = 8 * app::AgentLog::kFileLimit / line.size();
    for (std::size_t i = 0; i < lines; ++i)
        log.write("status", line + " " + std::to_string(i));

    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files.push_back(entry.path().filename().string());
        // Every file, current or older, must stay within the limit.
        EXPECT_LE(fs::file_size(entry.path()), app::AgentLog::kFileLimit) << files.back();
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files,
              (std::vector<std::string>{"BackupVitrano.1.log", "BackupVitrano.2.log", "BackupVitrano.3.log",
                                        "BackupVitrano.4.log", "BackupVitrano.5.log", "BackupVitrano.log"}));
    // The newest line carries the last index and must be in the current file.
    EXPECT_TRUE(text(file).ends_with(" " + std::to_string(lines - 1) + "\n")) << "the newest lines stay";
}

// Another session's agent or a scanner holding a file refuses the renames: spdlog's own rotation
// then emptied the log; here every line stays.
TEST_F(AgentLogFolder, ARefusedRotationKeepsEveryLine) {
    const fs::path file = folder / "BackupVitrano-caixa.log";
    // Folders under every older file's name, which no rename may replace: the rotation is refused.
    for (std::size_t n = 1; n <= app::AgentLog::kOlderFiles; ++n)
        fs::create_directories(folder / ("BackupVitrano-caixa." + std::to_string(n) + ".log") / "in the way");
    app::AgentLog log(platform::utf8Path(file));
    const std::string line(1000, 'x');
    // Twice the limit: without a rotation, all of it has to pile into the one file.
    const std::size_t lines = 2 * app::AgentLog::kFileLimit / line.size();
    for (std::size_t i = 0; i < lines; ++i)
        log.write("status", line + " " + std::to_string(i));

    const std::string written = text(file);
    // More than twice the limit in one file shows that nothing was truncated.
    EXPECT_GT(written.size(), 2 * app::AgentLog::kFileLimit);
    EXPECT_NE(written.find(line + " 0\n"), std::string::npos) << "the first line stays";
    EXPECT_TRUE(written.ends_with(" " + std::to_string(lines - 1) + "\n"));
    // The blocking folders are left in place.
    EXPECT_TRUE(fs::exists(folder / "BackupVitrano-caixa.1.log" / "in the way"));
}

TEST_F(AgentLogFolder, AFolderThatCannotBeWrittenNeverFailsTheWriter) {
    // A plain file named Log makes the log's folder impossible to create.
    std::ofstream(folder / "Log") << "a file where the folder should be";
    app::AgentLog log(platform::utf8Path(folder / "Log" / "BackupVitrano.log"));
    EXPECT_NO_THROW(log.write("balloon", "Backup Sistema Vitrano realizado com sucesso"));
    // No file appears, and the write above must not throw.
    EXPECT_FALSE(fs::exists(folder / "Log" / "BackupVitrano.log"));
}

TEST(LoggedDesktop, WritesWhatTheAgentShows) {
    vitrano::testing::RecordingDesktop desktop;
    std::vector<std::string> written;
    app::LoggedDesktop logged(desktop, [&](const std::string& kind, const std::string& text) {
        written.push_back(kind + ": " + text);
    });
    bool doubleClicked = false;
    // Set on the wrapper, not on the recording tray, to check that the wrapper forwards the click.
    logged.trayIcon().onDoubleClick = [&] { doubleClicked = true; };

    logged.statusLine().setText("Verificando status do backup...");
    logged.statusLine().setText("Verificando status do backup..."); // unchanged: not written again
    logged.trayIcon().showBalloon("Informação Backup Vitrano", "Iniciando backup Sistema Vitrano",
                                  platform::MessageIcon::Information, 10000);
    logged.trayIcon().setToolTip("Backup Vitrano\nÚltimo backup: 10/12/2026 16:03 - enviado");
    logged.messageBoxes().showMessageBox("Table1: Field 'CNPJ' not found.", platform::MessageIcon::Error);
    // Fires the inner tray's handler, which is the one the wrapper installed.
    desktop.tray_.onDoubleClick();

    // The repeated status appears once, the balloon logs its text without its title, and the
    // tooltip's line break becomes a bar.
    EXPECT_EQ(written,
              (std::vector<std::string>{"status: Verificando status do backup...",
                                        "balloon: Iniciando backup Sistema Vitrano",
                                        "tooltip: Backup Vitrano|Último backup: 10/12/2026 16:03 - enviado",
                                        "message box: Table1: Field 'CNPJ' not found."}));
    EXPECT_EQ(desktop.status_.text(), "Verificando status do backup...");
    // The recording tray still gets the tooltip with its line break; only the log line is
    // flattened.
    EXPECT_EQ(desktop.tray_.toolTip, "Backup Vitrano\nÚltimo backup: 10/12/2026 16:03 - enviado");
    EXPECT_EQ(desktop.boxes(), std::vector<std::string>{"Table1: Field 'CNPJ' not found."});
    EXPECT_TRUE(doubleClicked) << "the tray's double-click reaches the handler set on the logged desktop";
}

} // namespace
