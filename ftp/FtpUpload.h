#pragma once

#include "config/Installation.h"
#include "ftp/FtpClient.h"
#include "ftp/Upload.h"
#include "platform/EventLoop.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vitrano::ftp {

// The archive goes out as "<name>.<the first 12 hex digits of its SHA-256>.parcial": a temporary file
// belongs to exactly one archive, and an attempt of the same archive cut short is continued.
inline constexpr char kTemporarySuffix[] = ".parcial";
inline constexpr std::size_t kTemporaryDigestChars = 12;
// The day's earlier archive takes this suffix for the moment a server that renames only onto free
// names needs to take the new one under its name.
inline constexpr char kSetAsideSuffix[] = ".anterior";

// The temporary name of the archive named finalName whose SHA-256 is sha256Hex.
std::string temporaryName(const std::string& finalName, const std::string& sha256Hex);

struct FtpUploadOptions {
    // Tests shorten them to see a silent or stalling server fail quickly.
    FtpLimits limits{};
    // The clock of the limits: the steady clock unless a test puts one that the event loop's
    // runs move on.
    std::function<net::WaitClock::time_point()> clock{};
    // The keys of the servers met over TLS: the agent's file (config::knownServersFile()); in
    // memory by default.
    std::shared_ptr<KnownServers> knownServers = std::make_shared<KnownServers>();
};

// The upload step of the backup run over the FTP client: connects and logs in as the agent's
// hosting user, stores the archive under the shop's remote folder and tells its progress as it goes,
// the event loop running after each block. The archive goes out under its temporary name
// (temporaryName) and takes its own name only once the server holds all of it, its size and, where
// the server offers one, its own digest checked, so that a transfer cut short never replaces a
// good archive of the same name. What an earlier attempt left in the folder is dealt with first:
// the temporary file of this very archive is continued, other temporary files are removed, and an
// archive set aside (kSetAsideSuffix) takes its name back when nothing replaced it. A failure while
// connecting, logging in or asking for the size is raised as platform::Failure of kind
// HostingServer, naming the server (ServerIdentity for a server that is not the one met over TLS
// before: FtpClient::connect); a failed transfer ends as TransferEnding::Failed, its failure of kind
// Transfer in the report. While the client waits on the server, the event loop runs, and the exit
// chosen meanwhile ends the wait (platform::SilentAbort).
class FtpUpload final : public Upload {
public:
    FtpUpload(platform::EventLoop& eventLoop, config::ServerAddress server, FtpUploadOptions options = {});

    UploadOutcome run(const std::string& archivePath, const std::string& remoteFolder, bool complete,
                      UploadProgress& progress) override;
    TransferReport lastTransfer() const override { return report_; }
    bool connected() const override;
    void quit() override;
    void abandon() override;

    // The low 32 bits of the size the server reported for the archive's local path in the
    // last run (4294967295 when it reported none).
    std::uint32_t reportedSize = 0;

private:
    UploadOutcome transfer(const std::string& archivePath, const std::string& remoteFolder, bool complete);
    void store(const std::string& archivePath, const std::string& folder);
    std::int64_t tidyFolder(const std::string& folder, const std::string& temporaryName, std::int64_t archiveSize,
                            std::vector<std::string>& listed);
    void checkWhole(const std::string& archivePath, const std::string& sha256Hex, const std::string& temporaryPath,
                    std::int64_t archiveSize);
    void putInPlace(const std::string& archivePath, const std::string& temporaryPath, const std::string& remotePath,
                    bool finalNameTaken);
    void addNote(const std::string& note);
    void removeQuietly(const std::string& remotePath);

    platform::EventLoop& eventLoop_;
    config::ServerAddress server_;
    FtpUploadOptions options_;
    FtpClient client_;
    UploadProgress* progress_ = nullptr; // of the run under way
    TransferReport report_;
};

} // namespace vitrano::ftp
