#pragma once

#include "ftp/FtpClient.h"
#include "ftp/Upload.h"
#include "ftp/UploadGauge.h"
#include "platform/Desktop.h"
#include "platform/Installation.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace vitrano::ftp {

// Added to the archive's name while it goes out.
inline constexpr char kTemporarySuffix[] = ".parcial";

struct FtpUploadOptions {
    // The store record's DataBackup as text, for the status line after a completed upload.
    std::function<std::string()> nextBackupDateText;
    // Tests shorten them to see a silent or stalling server fail quickly.
    FtpLimits limits{};
    // The clock of the limits: the steady clock unless a test puts one that the event loop's
    // runs move on.
    std::function<net::WaitClock::time_point()> clock{};
};

// The upload step of the backup run over the FTP client IdFTP1: connects and logs in as the
// agent's hosting user, shows the gauge, stores the archive under the shop's remote folder and
// tells the user how it went. The archive goes out under a temporary name (kTemporarySuffix added)
// and takes its own name only once the server confirmed all of it, so that a transfer cut short
// never replaces a good archive of the same name. A failure while connecting, logging in or asking
// for the size is raised as platform::Failure naming the server; a failed transfer becomes the
// failure notice. While the client waits on the server, the event loop runs, and the exit chosen
// meanwhile ends the wait (platform::SilentAbort).
class FtpUpload final : public Upload {
public:
    FtpUpload(platform::Desktop& desktop, platform::Notices& notices, platform::ServerAddress server,
              FtpUploadOptions options = {});

    UploadOutcome run(const std::string& archivePath, const std::string& remoteFolder,
                      bool complete = true) override;
    TransferReport lastTransfer() const override { return report_; }
    bool connected() const override;
    void quit() override;

    // The low 32 bits of the size the server reported for the archive's local path in the
    // last run (4294967295 when it reported none).
    std::uint32_t BytesToTransfer = 0;

private:
    UploadOutcome transfer(const std::string& archivePath, const std::string& remoteFolder, bool complete);
    void store(const std::string& archivePath, const std::string& remotePath);
    void storeUnderFinalName(const std::string& archivePath, const std::string& remotePath,
                             const std::string& temporaryPath, std::int64_t confirmed,
                             const std::string& refusal);
    void removeQuietly(const std::string& remotePath);

    platform::Desktop& desktop_;
    platform::Notices& notices_;
    platform::ServerAddress server_;
    FtpUploadOptions options_;
    FtpClient IdFTP1;
    UploadGauge gauge_;
    TransferReport report_;
    // The server has begun a file under the temporary name: a failure has it removed.
    bool temporaryBegun_ = false;
};

} // namespace vitrano::ftp
