// The session ending while a backup's archive goes to a real FTP server on loopback: the window's
// session-end handler, which Windows may follow by ending the process at once, must leave nothing
// of the run behind when it returns.
#include "app/Backup.h"
#include "app/tests/FakeComponents.h"
#include "ftp/FtpUpload.h"
#include "ftp/tests/LocalFtpServer.h"
#include "ftp/tests/UploadFixture.h"
#include "platform/FileSystem.h"
#include "tests/support/SandboxRoot.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vitrano::platform::Date;

class SessionEnd : public vitrano::testing::SandboxRoot {
protected:
    std::vector<std::string> stagedNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(staging))
            if (entry.is_regular_file())
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    const fs::path home = [this] {
        fs::create_directories(root / "ftp" / "lojas" / "mercado"); // the shop's folder, as the CRM names it
        return root / "ftp";
    }();
    vitrano::testing::LocalFtpServer server{home};
    vitrano::testing::RecordingDesktop desktop;
    vitrano::testing::FakeClock* clock = nullptr;
    vitrano::testing::FakeStoreTable* table = nullptr;
    vitrano::testing::FakeArchives* archives = nullptr;
    vitrano::app::TBackupForm1 form{
        desktop,
        [this](vitrano::app::TBackupForm1&) {
            auto c = vitrano::testing::fakeComponents(desktop);
            clock = static_cast<vitrano::testing::FakeClock*>(c.clock.get());
            table = static_cast<vitrano::testing::FakeStoreTable*>(c.Table1.get());
            archives = static_cast<vitrano::testing::FakeArchives*>(c.ZipMaster1.get());
            c.IdFTP1 = std::make_unique<vitrano::ftp::FtpUpload>(desktop.eventLoop(), server.address());
            return c;
        },
        [] { return 10; }};
};

} // namespace

// Due at 16:00, the run builds its archives (leaving, as a run cut short in a stage would, a staged
// table copy, a zip library's temporary file and an unfinished final archive) and sends 16 MiB. The
// session ends once the first blocks went out.
TEST_F(SessionEnd, DuringTheUploadTheHandlerLeavesNoTemporaryFileAndTheDateDue) {
    const Date today = Date::fromYmd(2026, 12, 10);
    clock->set(today, 16, 0, 5);
    table->dataBackup = today;
    table->folder = vitrano::platform::utf8Path(data);
    archives->during = [this](const std::string& stage) {
        if (stage == "tables")
            for (const char* name : {"Vendas.ADT", "DADOS.zip.k3Jq9Z"})
                std::ofstream(staging / name) << name;
        if (stage == "final")
            std::ofstream(staging / (archives->finalName + ".novo")) << "unfinished";
    };
    archives->writeFinal = [](const std::string& path) {
        std::ofstream(vitrano::platform::fsPath(path), std::ios::binary)
            << vitrano::testing::patternBytes(16 << 20);
    };

    std::optional<std::chrono::steady_clock::duration> handlerTook;
    std::vector<std::string> stagedWhenItReturned;
    desktop.atEveryPump([&] {
        const auto sent = desktop.lines("gauge: ");
        if (handlerTook || sent.empty() || sent.back() == "0")
            return;
        const auto began = std::chrono::steady_clock::now();
        desktop.eventLoop().onSessionEnd();
        handlerTook = std::chrono::steady_clock::now() - began;
        stagedWhenItReturned = stagedNames();
    });
    form.Timer1Timer(nullptr);

    ASSERT_TRUE(handlerTook) << "the upload never got under way";
    EXPECT_LT(*handlerTook, std::chrono::seconds(1)) << "no wait on the server";
    // The day's archive stays for the next attempt, beside the lock the staging folder always holds.
    const std::vector<std::string> kept{archives->finalName, "BackupVitrano.lock"};
    EXPECT_EQ(stagedWhenItReturned, kept);
    EXPECT_EQ(stagedNames(), kept);
    EXPECT_EQ(table->dataBackup, today);
    EXPECT_EQ(table->advances, 0);
    EXPECT_FALSE(fs::exists(home / "lojas" / "mercado" / archives->finalName)) << "nothing under its name";
    EXPECT_TRUE(desktop.eventLoop().terminationRequested());
    EXPECT_EQ(desktop.log.back(), "timer on") << "the check ended";
    const auto journal = desktop.journal;
    EXPECT_NE(std::find_if(journal.begin(), journal.end(),
                           [](const std::string& line) { return line.starts_with("session end: "); }),
              journal.end());
}
