#include "ftp/FtpUpload.h"

#include "config/Installation.h"
#include "ftp/HostingAccount.h"
#include "ftp/RemoteFolder.h"
#include "net/NetworkWait.h"
#include "platform/Digest.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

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

std::string temporaryName(const std::string& finalName, const std::string& sha256Hex) {
    return finalName + "." + sha256Hex.substr(0, kTemporaryDigestChars) + kTemporarySuffix;
}

namespace {

bool endsWith(const std::string& text, std::string_view end) {
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A temporary file of an archive, as this agent names them ("….zip.<12 hex>.parcial") or named
// them before they carried a digest ("….zip.parcial").
bool isTemporaryArchive(const std::string& name) {
    if (!endsWith(name, kTemporarySuffix))
        return false;
    const std::string stem = name.substr(0, name.size() - std::strlen(kTemporarySuffix));
    if (endsWith(stem, ".zip"))
        return true;
    const std::size_t dot = stem.rfind('.');
    return dot != std::string::npos && stem.size() - dot - 1 == kTemporaryDigestChars &&
           endsWith(stem.substr(0, dot), ".zip") &&
           std::all_of(stem.begin() + static_cast<std::ptrdiff_t>(dot) + 1, stem.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

FtpUpload::FtpUpload(platform::EventLoop& eventLoop, config::ServerAddress server, FtpUploadOptions options)
    : eventLoop_(eventLoop), server_(std::move(server)), options_(std::move(options)),
      client_(options_.limits, net::runningEventLoop(eventLoop, options_.clock), options_.knownServers) {
    client_.onWorkBegin = [this](std::int64_t bytes) { progress_->bytesToSend(bytes); };
    // The window answers once per block; the exit chosen meanwhile ends the transfer (SilentAbort).
    client_.onWork = [this](std::int64_t bytes) {
        progress_->bytesSent(bytes);
        eventLoop_.processMessages();
    };
}

UploadOutcome FtpUpload::run(const std::string& archivePath, const std::string& remoteFolder, bool complete,
                             UploadProgress& progress) {
    report_ = {};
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
        store(archivePath, "/" + remoteFolder);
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

// A transfer that fails leaves its temporary file on the server: the next attempt of the same
// archive continues it, and any other attempt removes it.
void FtpUpload::store(const std::string& archivePath, const std::string& folder) {
    const std::string finalName = config::fileNameInStaging(archivePath);
    const std::string sha256Hex = platform::sha256HexOfFile(archivePath);
    const std::string temporary = temporaryName(finalName, sha256Hex);
    const std::string remotePath = folder + "/" + finalName;
    const std::string temporaryPath = folder + "/" + temporary;
    std::error_code sizeError;
    const auto archiveSize =
        static_cast<std::int64_t>(std::filesystem::file_size(platform::fsPath(archivePath), sizeError));
    if (sizeError)
        throw platform::Failure(platform::FailureKind::FileUnreadable,
                                "Cannot read the size of \"" + archivePath + "\": " + sizeError.message(),
                                {.subject = archivePath});

    std::vector<std::string> listed;
    const std::int64_t offset = tidyFolder(folder, temporary, archiveSize, listed);
    report_.resumedFrom = offset;
    if (offset < archiveSize) {
        client_.put(archivePath, temporaryPath, offset);
    } else {
        progress_->bytesToSend(archiveSize);
        progress_->bytesSent(archiveSize);
    }
    checkWhole(archivePath, sha256Hex, temporaryPath, archiveSize);
    // From here the server holds the whole archive under the temporary name: it stays there until the
    // archive is under its final name, whatever fails meanwhile.
    putInPlace(archivePath, temporaryPath, remotePath, contains(listed, finalName));
    report_.bytesSent = archiveSize;
}

// Deals with what earlier attempts left in the folder; returns the bytes of this archive's own
// temporary file that the server holds already (0 when there is none to continue). A folder the
// server does not list is left to the transfer, which tells what is wrong with it.
std::int64_t FtpUpload::tidyFolder(const std::string& folder, const std::string& temporaryName, std::int64_t archiveSize,
                                   std::vector<std::string>& listed) {
    try {
        listed = client_.nameList(folder);
    } catch (const platform::Failure&) {
        if (!client_.connected() || client_.waitRanOut())
            throw;
        return 0;
    }
    std::int64_t held = 0;
    for (const std::string& name : listed) {
        const std::string path = folder + "/" + name;
        if (name == temporaryName) {
            held = client_.size(path);
            if (held < 0 || held > archiveSize) {
                addNote("removed a temporary file of this archive that the server could not continue");
                removeQuietly(path);
                held = 0;
            }
        } else if (isTemporaryArchive(name)) {
            removeQuietly(path);
        } else if (endsWith(name, kSetAsideSuffix)) {
            // Set aside by a replacement cut short: it takes its name back unless the new archive got
            // it; one that cannot stays, the only copy of its day.
            const std::string original = name.substr(0, name.size() - std::strlen(kSetAsideSuffix));
            if (contains(listed, original))
                removeQuietly(path);
            else if (const std::optional<std::string> refused = client_.rename(path, folder + "/" + original))
                addNote("the archive set aside as " + name + " cannot take its name back (" + *refused + ")");
        }
    }
    if (held > 0)
        addNote("continued the archive's temporary file from byte " + std::to_string(held));
    return held;
}

// The server holds the whole archive: its size, and its own digest where it computes one.
void FtpUpload::checkWhole(const std::string& archivePath, const std::string& sha256Hex,
                           const std::string& temporaryPath, std::int64_t archiveSize) {
    const auto refuse = [&](const std::string& what) {
        removeQuietly(temporaryPath);
        throw platform::Failure(platform::FailureKind::Transfer,
                                "The FTP server's copy of the archive is not whole: " + what);
    };
    if (const std::int64_t held = client_.size(temporaryPath); held >= 0 && held != archiveSize)
        refuse(std::to_string(held) + " of " + std::to_string(archiveSize) + " bytes.");
    const std::optional<ServerDigest> digest = client_.digest(temporaryPath);
    if (!digest)
        return;
    const std::string local = digest->algorithm == "SHA-256" ? sha256Hex : [&] {
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", platform::crc32OfFile(archivePath));
        return std::string(hex);
    }();
    if (digest->hex != local)
        refuse("its " + digest->algorithm + " is " + digest->hex + ", the archive's " + local + ".");
}

// Gives the whole temporary file the archive's name. A server that renames only onto a free name
// (IIS among them) gets the day's earlier archive set aside for the moment of the rename; one that
// renames nothing keeps the day's earlier archive, which is never removed before its replacement is
// under its name, and gets the archive straight under its name only when it holds none.
void FtpUpload::putInPlace(const std::string& archivePath, const std::string& temporaryPath,
                           const std::string& remotePath, bool finalNameTaken) {
    const std::optional<std::string> refusal = client_.rename(temporaryPath, remotePath);
    if (!refusal)
        return;
    addNote("the FTP server refused to rename the archive from its temporary name (" + *refusal + ")");
    if (!finalNameTaken) {
        client_.put(archivePath, remotePath);
        report_.note += "; it was stored under its final name instead";
        removeQuietly(temporaryPath);
        return;
    }
    const std::string setAside = remotePath + kSetAsideSuffix;
    if (!client_.rename(remotePath, setAside)) {
        if (!client_.rename(temporaryPath, remotePath)) {
            report_.note += "; it did once the day's earlier archive was set aside";
            removeQuietly(setAside);
            return;
        }
        client_.rename(setAside, remotePath);
    }
    removeQuietly(temporaryPath);
    throw platform::Failure(platform::FailureKind::Transfer,
                            "The FTP server refuses to rename the archive from its temporary name (" + *refusal +
                                ") and holds an archive of the day already: that one cannot be replaced safely and "
                                "stays.",
                            {.ownWords = *refusal});
}

// The notes of one transfer follow one another in the log line.
void FtpUpload::addNote(const std::string& note) {
    report_.note += (report_.note.empty() ? "" : "; ") + note;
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
