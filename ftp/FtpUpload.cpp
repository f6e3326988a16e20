#include "ftp/FtpUpload.h"

#include "config/Installation.h"
#include "ftp/HostingAccount.h"
#include "ftp/RemoteFolder.h"
#include "net/NetworkWait.h"
#include "platform/Failure.h"

#include <exception>

namespace vitrano::ftp {
namespace {

std::string addressOf(const config::ServerAddress& server) {
    return server.host + ":" + std::to_string(server.port);
}

// The failure as one of the hosting server, its text naming the server unless it does already.
[[noreturn]] void rethrowNamingTheServer(const platform::Failure& failure,
                                         const config::ServerAddress& server) {
    const std::string address = addressOf(server);
    const std::string text = failure.what();
    // A server that is not the one met before stays that failure: the shop is told it may be intercepted.
    throw failure.as(failure.kind() == platform::FailureKind::ServerIdentity ? failure.kind()
                                                                              : platform::FailureKind::HostingServer,
                     text.find(address) != std::string::npos ? text : "The FTP server " + address + ": " + text,
                     address);
}

} // namespace

FtpUpload::FtpUpload(platform::EventLoop& eventLoop, config::ServerAddress server, FtpUploadOptions options)
    : eventLoop_(eventLoop), server_(std::move(server)), options_(std::move(options)),
      client_(options_.limits, net::runningEventLoop(eventLoop, options_.clock), options_.knownServers) {
    client_.onWorkBegin = [this](std::int64_t bytes) {
        temporaryBegun_ = true;
        progress_->bytesToSend(bytes);
    };
    // The window answers once per block; the exit chosen meanwhile ends the transfer (SilentAbort).
    client_.onWork = [this](std::int64_t bytes) {
        progress_->bytesSent(bytes);
        eventLoop_.processMessages();
    };
}

UploadOutcome FtpUpload::run(const std::string& archivePath, const std::string& remoteFolder, bool complete,
                             UploadProgress& progress) {
    report_ = {};
    temporaryBegun_ = false;
    progress_ = &progress;
    // What fails here is a failure of the hosting server, its facts naming the server.
    try {
        client_.connect(server_, kHostingUser, kHostingPassword);
        report_.note = client_.connectionNote();
        if (!client_.connected()) {
            client_.quit();
            return UploadOutcome::NotConnected;
        }
        progress.uploadConnected();
        // The server is asked for the local path, as the agent always did; the answer only
        // matters to the record of reportedSize.
        reportedSize = static_cast<std::uint32_t>(client_.size(archivePath));
    } catch (const platform::Failure& failure) {
        rethrowNamingTheServer(failure, server_);
    }
    progress.sending();

    const UploadOutcome outcome = transfer(archivePath, remoteFolder, complete);
    client_.quit();
    return outcome;
}

UploadOutcome FtpUpload::transfer(const std::string& archivePath, const std::string& remoteFolder,
                                  bool complete) {
    try {
        // The folder comes from the CRM: it must not lead the archive into another shop's folder.
        if (climbsToAParentFolder(remoteFolder))
            throw platform::Failure(platform::FailureKind::Transfer,
                                    "The remote folder \"" + remoteFolder + "\" names a parent folder.");
        store(archivePath, "/" + remoteFolder + "/" + config::fileNameInStaging(archivePath));
        // An archive lacking files went out as the best copy there is, but it is no complete backup.
        progress_->transferEnded(complete ? TransferEnding::Sent : TransferEnding::SentIncomplete);
        return UploadOutcome::Completed;
    } catch (const std::exception& failure) {
        report_.failure = platform::asFailure(failure).as(platform::FailureKind::Transfer, failure.what(),
                                                          addressOf(server_));
        // The exit chosen during the transfer (SilentAbort) ends it as a failed transfer too.
        progress_->transferEnded(TransferEnding::Failed);
        return UploadOutcome::Failed;
    }
}

void FtpUpload::store(const std::string& archivePath, const std::string& remotePath) {
    const std::string temporaryPath = remotePath + kTemporarySuffix;
    std::int64_t confirmed = 0;
    try {
        confirmed = client_.put(archivePath, temporaryPath);
    } catch (const platform::Failure&) {
        // What the server began is removed, unless it let a wait run out: such a server is asked
        // nothing more. The exit chosen (SilentAbort) passes at once.
        if (temporaryBegun_ && !client_.waitRanOut())
            removeQuietly(temporaryPath);
        throw;
    }
    // From here the server holds the whole archive under the temporary name: it stays there until the
    // archive is under its final name, whatever fails meanwhile.
    if (const auto refusal = client_.rename(temporaryPath, remotePath)) {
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
    report_.note += std::string(report_.note.empty() ? "" : "; ") +
                    "the FTP server refused to rename the archive from its temporary name (" + refusal + ")";
    removeQuietly(remotePath);
    if (!client_.rename(temporaryPath, remotePath)) {
        report_.bytesSent = confirmed;
        report_.note += "; it did once the earlier archive of that name was removed";
        return;
    }
    report_.bytesSent = client_.put(archivePath, remotePath);
    report_.note += "; it was stored under its final name instead";
    removeQuietly(temporaryPath);
}

// Removing a temporary file only tidies up: how the upload went is told by the transfer.
void FtpUpload::removeQuietly(const std::string& remotePath) {
    if (!client_.connected())
        return;
    try {
        client_.remove(remotePath);
    } catch (const std::exception&) {
        // The exit chosen meanwhile (SilentAbort) has closed the connection; the run sees it next.
    }
}

bool FtpUpload::connected() const {
    return client_.connected();
}

void FtpUpload::quit() {
    client_.quit();
}

void FtpUpload::abandon() {
    client_.abandon();
}

} // namespace vitrano::ftp
