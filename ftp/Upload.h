#pragma once

#include "ftp/UploadProgress.h"
#include "platform/Failure.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vitrano::ftp {

// How the upload step ended, when it ended normally. A failure while connecting, logging
// in or asking for the size is raised instead (platform::Failure of kind HostingServer, or
// ServerIdentity for a server refused before the login).
enum class UploadOutcome {
    Completed,    // the archive went out, complete or not
    Failed,       // the transfer failed, the error absorbed
    NotConnected, // connecting returned without a connection: nothing was told
};

// How the last transfer went, for the run's record.
struct TransferReport {
    // The bytes the server confirmed holding under the archive's own name: 0 when the archive did
    // not get there.
    std::int64_t bytesSent = 0;
    // The bytes an earlier, interrupted attempt had left on the server under the temporary name,
    // which this transfer continued rather than sent again.
    std::int64_t resumedFrom = 0;
    std::optional<platform::Failure> failure = {}; // why a failed transfer failed
    std::string note = {}; // how the transfer went out of the ordinary way, for the log
};

// The upload of the final archive to the hosting FTP server; it tells its progress as it goes.
class Upload {
public:
    virtual ~Upload() = default;

    // Sends archivePath to "/" + remoteFolder + "/" + the archive's file name. A transfer that fails
    // leaves what the server held under that name as it was, on every server: one that refuses
    // renames keeps an archive of the day it holds (the transfer then fails), and gets the
    // archive straight under its name only when it holds none. An archive that is not complete
    // (files were left out) still goes, but its transfer ends as TransferEnding::SentIncomplete.
    virtual UploadOutcome run(const std::string& archivePath, const std::string& remoteFolder, bool complete,
                              UploadProgress& progress) = 0;

    virtual TransferReport lastTransfer() const = 0;

    // A control connection left open by a run that failed after connecting.
    virtual bool connected() const = 0;
    // Sends QUIT when the connection is open, then closes it.
    virtual void quit() = 0;
    // The session is ending: resets the connections at once, without QUIT or any wait, also from
    // the event loop while run() waits on the server (run() then ends as a failed transfer). The
    // server keeps nothing under the archive's name from a transfer cut short.
    virtual void abandon() = 0;
};

} // namespace vitrano::ftp
