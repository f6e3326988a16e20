#pragma once

#include "net/NetworkWait.h"
#include "platform/TlsEngine.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// An IPv4 TCP connection, as the FTP client needs it for its control and data connections, plain or,
// once startTls() succeeded, over TLS (platform::TlsEngine) for every call after it. Each
// call returns once done, and every wait in it ends at a deadline and runs the wait's pump meanwhile;
// an exception of the pump closes the connection and passes through. Failures are raised as
// platform::Failure; a send or read whose wait ran out says so in what it returns.
namespace vitrano::net {

// What TcpConnection::readLine found.
struct LineRead {
    // With its line end removed (LF, CR LF); nullopt when the peer closed the connection in an
    // orderly way before a line was complete, or when none was complete by the deadline.
    std::optional<std::string> line;
    bool timedOut = false; // the deadline passed first: the connection stays usable
};

// What TcpConnection::readSome found.
struct ByteRead {
    std::size_t bytes = 0; // how many were put in the buffer
    bool ended = false;    // the peer closed the connection in an orderly way: nothing more comes
    bool timedOut = false; // the deadline passed before a byte came: the connection stays usable
};

class TcpConnection {
public:
    // The longest line readLine takes, its line end included: nothing the peer sends makes the
    // connection hold more.
    static constexpr std::size_t kMaxLineBytes = 65536;

    // Resolves host to IPv4 addresses (on a thread of its own unless host is an address) and
    // connects to the first that answers, all before deadline; raises when it cannot, the deadline
    // passing included.
    TcpConnection(const std::string& host, int port, WaitClock::time_point deadline, NetworkWait wait);
    // A connection still open is reset, so that the peer sees the data cut short rather than
    // ended.
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    bool isOpen() const;
    // The address of the connected peer ("192.0.2.7").
    std::string peerAddress() const;

    // Sends all of bytes, the send buffer first fitted to the path (platform::fitSendBufferToPath).
    // Returns false, and closes, when the peer takes no byte for stallLimit.
    [[nodiscard]] bool send(std::string_view bytes, std::chrono::milliseconds stallLimit);

    // The next line. Closes and raises on a line longer than kMaxLineBytes or a connection error.
    LineRead readLine(WaitClock::time_point deadline);

    // Up to buffer's size of the bytes that have come, waiting for at least one. Closes and raises on
    // a connection error.
    ByteRead readSome(std::span<char> buffer, WaitClock::time_point deadline);

    // Has the system probe the connection after `idle` without traffic, then every `interval`
    // (platform::keepConnectionAlive); false when it refused.
    bool keepAlive(std::chrono::seconds idle, std::chrono::seconds interval);

    // Turns the connection into TLS for hostName, offering to resume the TLS session of sessionOf
    // (a connection that went TLS before). Closes and raises when the handshake fails or has not
    // ended by deadline.
    void startTls(const std::string& hostName, const TcpConnection* sessionOf, WaitClock::time_point deadline);
    // The connection's TLS once startTls() succeeded; null while it is plain.
    const platform::TlsEngine* tls() const;

    // Ends the sending side (the peer reads end of data), then closes. Over TLS it says so first
    // (close_notify) and waits a few seconds for the peer to end its side, so that no unread byte of
    // the peer's makes the system reset the connection before the peer read all of this side's.
    // Errors are ignored: the connection is given up either way.
    void close();
    // Gives the connection up at once: the peer sees it reset, so that data cut short never passes
    // for all of it. Safe from the wait's pump while this connection waits: the object stays, closed,
    // and the wait ends as after any other failure.
    void abandon();

private:
    struct Socket;
    std::unique_ptr<Socket> socket_;
};

} // namespace vitrano::net
