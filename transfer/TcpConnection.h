#pragma once

#include "platform/Failure.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// A blocking IPv4 TCP connection, as the FTP client needs it for its control and data
// connections. Failures are raised as platform::Failure.
namespace vitrano::transfer {

class TcpConnection {
public:
    // Resolves host to IPv4 addresses and connects to the first that answers, within the
    // operating system's own connect time-out.
    TcpConnection(const std::string& host, int port);
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    bool isOpen() const;

    // Sends all of bytes.
    void send(std::string_view bytes);

    // The next line with its line end removed (LF, CR LF). nullopt when the peer closed the
    // connection in an orderly way before a line was complete; raises when no line arrives
    // within limit (the connection stays usable) or on a connection error.
    std::optional<std::string> readLine(std::chrono::milliseconds limit);

    // Ends the sending side (the peer reads end of data), then closes. Errors are ignored:
    // the connection is given up either way.
    void close();

private:
    struct Socket;
    std::unique_ptr<Socket> socket_;
};

// Raised by TcpConnection::readLine when the limit passes without a complete line.
class ReadTimeout : public platform::Failure {
public:
    using platform::Failure::Failure;
};

} // namespace vitrano::transfer
