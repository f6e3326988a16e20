#pragma once

#include "config/Installation.h"
#include "ftp/FtpReply.h"
#include "ftp/KnownServers.h"
#include "net/NetworkWait.h"
#include "net/TcpConnection.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vitrano::ftp {

// The longest wait for each reply line on the control connection.
inline constexpr std::chrono::milliseconds kFtpReplyLimit{120000};
// The control connection is probed after this long without traffic, then at this interval.
inline constexpr std::chrono::seconds kControlIdleBeforeProbes{60};
inline constexpr std::chrono::seconds kControlProbeInterval{10};
// Archives go out on the data connection in blocks of this size.
inline constexpr std::size_t kFtpBlockSize = 32768;

// How long the client waits on the server.
struct FtpLimits {
    // Each connection, control and data, from the name lookup to the handshake.
    std::chrono::milliseconds connect{30000};
    // Each line of a reply.
    std::chrono::milliseconds replyLine = kFtpReplyLimit;
    // Each reply from the start of the wait to its last line, however slowly its lines come.
    std::chrono::milliseconds wholeReply{120000};
    // A command or a file's bytes that the server takes nothing of, or a listing or file it sends
    // nothing more of: the transfer has stalled.
    std::chrono::milliseconds sendStall{120000};
};

// A digest the server computed: "SHA-256" or "CRC32", and its value in lower-case hex.
struct ServerDigest {
    std::string algorithm;
    std::string hex;
};

// The longest listing of a folder that nameList() takes.
inline constexpr std::size_t kFtpListingMaxBytes = 16 * 1024 * 1024;

// An FTP client for uploads and downloads: IPv4, passive mode, image type, logging in with user name
// and password, over explicit TLS (AUTH TLS, PROT P) whenever the server offers it. The server's key is checked against knownServers (trust on first use) before the user
// name goes out; a server met over TLS before is met over TLS only. Commands travel in ISO-8859-1 until the server accepts UTF-8. Every call returns
// once done, and waits no longer than the limits say, running the wait's pump meanwhile (an
// exception of the pump closes the control connection and passes through). Failures are raised
// as platform::Failure, a reply that refuses a command among them; a refused rename is returned.
// A wait for a reply that runs out leaves the control connection open; waitRanOut() tells it from
// the other failures. Text in and out is UTF-8.
class FtpClient {
public:
    // knownServers: the keys of the servers met over TLS; by default the client's own, in memory.
    explicit FtpClient(FtpLimits limits = {}, net::NetworkWait wait = {},
                       std::shared_ptr<KnownServers> knownServers = std::make_shared<KnownServers>());

    // Opens the control connection, reads the greeting, secures it, logs in and prepares the
    // connection (features, UTF-8, image type, system). Securing: "AUTH TLS" and, on 234, the TLS
    // handshake before the user name, "PBSZ 0" and "PROT P" after the login, every data connection
    // over TLS too, resuming the control connection's session. A server that refuses AUTH (500,
    // 502, 504, 530, 534) gets a plain session; one that closes the connection on AUTH, or one
    // never met over TLS whose handshake fails, is connected to once more without TLS
    // (connectionNote() says so). A server known from an earlier TLS session that shows another key
    // the system does not vouch for, no longer offers TLS or fails the handshake is refused before the
    // user name goes out: FailureKind::ServerIdentity. A key met for the first time (or vouched for
    // by the system) is remembered. On failure the connection is closed, after QUIT when a valid
    // greeting had arrived, and the failure is raised.
    void connect(const config::ServerAddress& server, const std::string& user, const std::string& password);
    bool connected() const;
    // Whether the session is over TLS.
    bool secured() const { return control_ && control_->tls(); }
    // Whether the last data connection over TLS resumed the control connection's TLS session, as
    // servers such as vsftpd require.
    bool dataSessionResumed() const { return dataSessionResumed_; }
    // How the last connect went out of the ordinary way, for the log: a plain session after TLS
    // failed, a key remembered. Empty otherwise.
    const std::string& connectionNote() const { return note_; }
    // Whether the last command's wait on the server (for its reply, or for the transfer to take
    // the archive's bytes) ran out. Such a server is to be asked nothing more but QUIT: its late
    // reply would be taken for the next command's, and the next wait could take the whole limit
    // again.
    bool waitRanOut() const { return waitRanOut_; }

    // The size the server reports for path, or -1 when it reports none. Raises only on
    // connection errors and reply time-outs.
    std::int64_t size(const std::string& path);

    // Stores the local file as remotePath ("STOR"), sending it in blocks of kFtpBlockSize over a
    // data connection to the control connection's peer; returns the bytes the server confirmed.
    // From an offset above 0 only the rest goes, after the first `offset` bytes the server holds
    // already: "REST" then "STOR", or "APPE" where the server refuses REST; onWork then counts from
    // the offset, and the bytes returned are those of this transfer.
    // Raises on any failure, including a control connection that closes before the server
    // confirmed the transfer. When the data connection fails, the server's reply to the transfer
    // cut short is read before the failure is raised, so that the next command's reply is its own;
    // a wait that runs out is raised at once.
    std::int64_t put(const std::string& localPath, const std::string& remotePath, std::int64_t offset = 0);

    // The digest the server itself computes of its file, where it offers one: "HASH" with SHA-256 or
    // CRC32, else "XSHA256", else "XCRC". Nullopt when it offers none or refuses; raises only on
    // connection errors and reply time-outs.
    std::optional<ServerDigest> digest(const std::string& path);

    // Fetches remotePath ("RETR") into the local file, which it creates or replaces, its size asked
    // first ("SIZE"); returns the bytes received. With continueFile, a local file that holds no more
    // than the server's is continued from its end ("REST" before "RETR") where the server allows it;
    // onWork then counts from there. Raises on any failure, and when the file does not end up with
    // the size the server reported: a partial file is never taken for the whole one. The caller owns
    // the local file, whatever the result.
    std::int64_t get(const std::string& remotePath, const std::string& localPath, bool continueFile = false);

    // The names of the files in folder ("NLST"), without the folder part some servers put in front.
    // A refusal (a folder that is not there) is raised with the server's words.
    std::vector<std::string> nameList(const std::string& folder);

    // Renames the file from into to ("RNFR", "RNTO"). Returns the server's words when it refuses
    // ("Permission denied."), nullopt once renamed.
    std::optional<std::string> rename(const std::string& from, const std::string& to);
    // Deletes the file ("DELE").
    void remove(const std::string& path);

    // Sends QUIT when the connection is open, reads its reply if it comes at once, closes. A
    // connection that fails meanwhile is closed all the same.
    void quit();
    // Resets the control connection and a transfer's data connection at once, without QUIT or any
    // wait: for the end of the session, after which the process may be ended at any moment. Safe
    // from the wait's pump while a call waits on the server; that call then fails.
    void abandon();

    // Raised once per put or get, after the server's preliminary reply and before the first byte:
    // the file's size in bytes (-1 for a get whose size the server did not report).
    std::function<void(std::int64_t workCountMax)> onWorkBegin;
    // Raised after each block written or received: the bytes so far in this put or get.
    std::function<void(std::int64_t workCount)> onWork;

private:
    // How the session goes on after AUTH TLS.
    enum class Securing { Secured, Plain, ConnectAgainPlain };

    void openControl(const config::ServerAddress& server);
    Securing secure(const config::ServerAddress& server, const std::optional<std::string>& knownKey);
    void checkKey(const config::ServerAddress& server, const std::optional<std::string>& knownKey);
    void login(const std::string& user, const std::string& password);
    void readFeatures();
    void switchToUtf8IfOffered();
    bool hasFeature(const std::string& name) const;
    bool listsSiteZone() const;
    std::unique_ptr<net::TcpConnection> openTransfer(const std::string& transferCommand);
    void secureData(net::TcpConnection& data);
    std::int64_t sendBlocks(std::istream& file, const std::string& localPath, net::TcpConnection& data,
                            std::int64_t offset);
    std::string restartCommand(std::int64_t offset);
    void receiveAll(net::TcpConnection& data, const std::function<void(std::span<const char>)>& take);
    template <typename Transfer>
    void runTransfer(std::unique_ptr<net::TcpConnection> data, Transfer transfer);
    void readAbortedTransferReply();

    void sendCommand(const std::string& line, std::chrono::milliseconds stallLimit);
    FtpReply readReply();
    FtpReply command(const std::string& line);
    FtpReply command(const std::string& line, std::initializer_list<int> accepted);
    std::string nextLine(net::WaitClock::time_point replyDeadline);
    [[noreturn]] void raiseWaitRanOut(const std::string& text);
    void sendQuit();
    void closeControl();

    FtpLimits limits_;
    net::NetworkWait wait_;
    std::shared_ptr<KnownServers> knownServers_;
    std::string host_; // the server's name, as its certificate is checked against on each connection
    std::string note_;
    std::unique_ptr<net::TcpConnection> control_;
    net::TcpConnection* data_ = nullptr; // the data connection of the transfer under way
    std::vector<std::string> features_;
    bool utf8_ = false;
    bool dataSessionResumed_ = false;
    bool waitRanOut_ = false;
};

} // namespace vitrano::ftp
