#include "ftp/FtpUpload.h"

#include "ftp/RemoteFolder.h"
#include "net/NetworkWait.h"
#include "platform/Failure.h"
#include "platform/Installation.h"

#include <exception>

namespace vitrano::ftp {
namespace {

constexpr char kUser[] = "zelmarsys";
constexpr char kPassword[] = "72#m5Tqa";
constexpr int kUploadHeight = 220;

constexpr char kUploadingStatus[] = "Subindo backup para o hosting...";
constexpr char kSuccessBalloon[] = "Backup Sistema Vitrano realizado com sucesso";

// The failure, its text naming the FTP server unless it does already.
[[noreturn]] void rethrowNamingTheServer(const platform::Failure& failure, const platform::ServerAddress& server) {
    const std::string address = server.host + ":" + std::to_string(server.port);
    const std::string text = failure.what();
    if (text.find(address) != std::string::npos)
        throw failure;
    throw platform::Failure("The FTP server " + address + ": " + text);
}

} // namespace

FtpUpload::FtpUpload(platform::Desktop& desktop, platform::Notices& notices, platform::ServerAddress server,
                     FtpUploadOptions options)
    : desktop_(desktop), notices_(notices), server_(std::move(server)), options_(std::move(options)),
      IdFTP1(options_.limits, net::runningEventLoop(desktop.eventLoop(), options_.clock)),
      gauge_(desktop.gauge(), desktop.eventLoop()) {
    IdFTP1.onWorkBegin = [this](std::int64_t workCountMax) {
        temporaryBegun_ = true;
        gauge_.IdFTP1WorkBegin(workCountMax);
    };
    IdFTP1.onWork = [this](std::int64_t workCount) { gauge_.IdFTP1Work(workCount); };
}

UploadOutcome FtpUpload::run(const std::string& archivePath, const std::string& remoteFolder, bool complete) {
    report_ = {};
    temporaryBegun_ = false;
    // What fails here reaches a message box, read by whoever supports the shop: it names the server.
    try {
        IdFTP1.connect(server_, kUser, kPassword);
        if (!IdFTP1.connected()) {
            IdFTP1.quit();
            return UploadOutcome::NotConnected;
        }
        desktop_.window().setOuterHeight(kUploadHeight);
        // The server is asked for the local path, as the agent always did; the answer only
        // matters to the record of BytesToTransfer.
        BytesToTransfer = static_cast<std::uint32_t>(IdFTP1.size(archivePath));
    } catch (const platform::Failure& failure) {
        rethrowNamingTheServer(failure, server_);
    }
    desktop_.statusLine().setText(kUploadingStatus);

    const UploadOutcome outcome = transfer(archivePath, remoteFolder, complete);
    IdFTP1.quit();
    return outcome;
}

UploadOutcome FtpUpload::transfer(const std::string& archivePath, const std::string& remoteFolder,
                                  bool complete) {
    try {
        // The folder comes from the CRM: it must not lead the archive into another shop's folder.
        if (climbsToAParentFolder(remoteFolder))
            throw platform::Failure("The remote folder \"" + remoteFolder + "\" names a parent folder.");
        store(archivePath, "/" + remoteFolder + "/" + platform::fileNameInStaging(archivePath));
        if (!complete) {
            // What could be read went out, but this is no complete backup of the shop.
            notices_.balloonNotice(kFailureBalloon);
            desktop_.statusLine().setText(kRetryStatus);
            return UploadOutcome::Completed;
        }
        notices_.balloonNotice(kSuccessBalloon);
        const std::string date = options_.nextBackupDateText ? options_.nextBackupDateText() : std::string();
        desktop_.statusLine().setText("Próximo backup em " + date + " às 16h");
        return UploadOutcome::Completed;
    } catch (const std::exception& failure) {
        report_.failure = failure.what();
        // The exit chosen during the transfer (SilentAbort) ends it as a failed transfer too.
        notices_.balloonNotice(kFailureBalloon);
        desktop_.statusLine().setText(kRetryStatus);
        return UploadOutcome::Failed;
    }
}

void FtpUpload::store(const std::string& archivePath, const std::string& remotePath) {
    const std::string temporaryPath = remotePath + kTemporarySuffix;
    std::int64_t confirmed = 0;
    try {
        confirmed = IdFTP1.put(archivePath, temporaryPath);
    } catch (const platform::Failure&) {
        // What the server began is removed, unless it let a wait run out: such a server is asked
        // nothing more. The exit chosen (SilentAbort) passes at once.
        if (temporaryBegun_ && !IdFTP1.waitRanOut())
            removeQuietly(temporaryPath);
        throw;
    }
    // From here the server holds the whole archive under the temporary name: it stays there until the
    // archive is under its final name, whatever fails meanwhile.
    if (const auto refusal = IdFTP1.rename(temporaryPath, remotePath)) {
        storeUnderFinalName(archivePath, remotePath, temporaryPath, confirmed, *refusal);
        return;
    }
    report_.bytesSent = confirmed;
}

// Many servers (IIS among them) rename only onto a free name: the day's earlier archive, which the
// confirmed temporary one replaces anyway, is removed first. A server that does not rename at all
// still gets the archive, as it got it before the temporary name.
void FtpUpload::storeUnderFinalName(const std::string& archivePath, const std::string& remotePath,
                                    const std::string& temporaryPath, std::int64_t confirmed,
                                    const std::string& refusal) {
    report_.note = "the FTP server refused to rename the archive from its temporary name (" + refusal + ")";
    removeQuietly(remotePath);
    if (!IdFTP1.rename(temporaryPath, remotePath)) {
        report_.bytesSent = confirmed;
        report_.note += "; it did once the earlier archive of that name was removed";
        return;
    }
    report_.bytesSent = IdFTP1.put(archivePath, remotePath);
    report_.note += "; it was stored under its final name instead";
    removeQuietly(temporaryPath);
}

// Removing a temporary file only tidies up: how the upload went is told by the transfer.
void FtpUpload::removeQuietly(const std::string& remotePath) {
    if (!IdFTP1.connected())
        return;
    try {
        IdFTP1.remove(remotePath);
    } catch (const std::exception&) {
        // The exit chosen meanwhile (SilentAbort) has closed the connection; the run sees it next.
    }
}

bool FtpUpload::connected() const {
    return IdFTP1.connected();
}

void FtpUpload::quit() {
    IdFTP1.quit();
}

} // namespace vitrano::ftp
