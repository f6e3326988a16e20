#include "net/TcpConnection.h"

#include "net/OwnThreadCall.h"
#include "platform/Failure.h"
#include "platform/ScopeExit.h"
#include "platform/SocketOptions.h"

#include <algorithm>
#include <asio.hpp>
#include <vector>

namespace vitrano::net {
namespace {

using asio::ip::tcp;

// How long closing a TLS connection waits for the peer to end its side.
constexpr std::chrono::seconds kTlsGoodbyeLimit{5};
// The encrypted bytes read from the socket at a time: a TLS record and its overhead.
constexpr std::size_t kTlsReadBytes = 16384 + 512;

struct Completion {
    asio::error_code error;
    std::size_t bytes = 0;
};

std::string timedOut() {
    return asio::error_code(asio::error::timed_out).message();
}

// The system's resolver has no time limit of its own: it runs on a thread of its own, which is
// left to finish alone when the deadline passes.
std::vector<tcp::endpoint> resolve(const std::string& host, int port, WaitClock::time_point deadline,
                                   const NetworkWait& wait) {
    const std::string address = host + ":" + std::to_string(port);
    asio::error_code notAnAddress;
    const auto literal = asio::ip::make_address_v4(host, notAnAddress);
    if (!notAnAddress)
        return {tcp::endpoint(literal, static_cast<unsigned short>(port))};
    return callOnItsOwnThread<std::vector<tcp::endpoint>>(
        [host, port, address] {
            asio::io_context io;
            tcp::resolver resolver(io);
            asio::error_code error;
            const auto results = resolver.resolve(tcp::v4(), host, std::to_string(port), error);
            if (error)
                throw platform::Failure(platform::FailureKind::Unexpected,
                                        "Could not resolve " + address + ": " + error.message(),
                                        {.subject = address, .ownWords = error.message()});
            std::vector<tcp::endpoint> endpoints;
            for (const auto& entry : results)
                endpoints.push_back(entry.endpoint());
            return endpoints;
        },
        wait, deadline, "Could not resolve " + address + ": " + timedOut());
}

} // namespace

struct TcpConnection::Socket {
    explicit Socket(NetworkWait w) : wait(std::move(w)) {}

    // Runs one asynchronous operation until it completes or the deadline passes (nullopt).
    // Whatever ends the wait, the operation's handler has run before this returns, so that
    // nothing refers to this frame afterwards: an unfinished operation is cancelled (the
    // connection reset unless keepOpen), and so is one interrupted by the pump's exception (the
    // connection reset).
    template <typename Start>
    std::optional<Completion> run(Start start, WaitClock::time_point deadline, bool keepOpen) {
        std::optional<Completion> result;
        start([&result](const asio::error_code& error, std::size_t bytes) {
            result = Completion{error, bytes};
        });
        const auto finishCancelled = [this](bool close) {
            asio::error_code ignored;
            if (close)
                reset();
            else
                socket.cancel(ignored);
            io.restart();
            io.run();
        };
        bool completed = false;
        {
            // The handlers only store their completion, so finishing them throws nothing.
            const platform::ScopeFail interrupted([&finishCancelled] { finishCancelled(true); });
            completed = wait.until(deadline, [this, &result](std::chrono::milliseconds slice) {
                io.restart();
                io.run_for(slice);
                return result.has_value();
            });
        }
        if (completed)
            return result;
        finishCancelled(!keepOpen);
        return std::nullopt;
    }

    // Gives the connection up: the peer sees it reset, not ended, so that data cut short never
    // passes for all of it.
    void reset() {
        asio::error_code ignored;
        socket.set_option(asio::socket_base::linger(true, 0), ignored);
        socket.close(ignored);
    }

    // Writes all of bytes as they are; false when the peer takes no byte for stallLimit.
    bool writeAll(std::string_view bytes, std::chrono::milliseconds stallLimit) {
        while (!bytes.empty()) {
            const auto written = run(
                [&](auto done) { socket.async_write_some(asio::buffer(bytes.data(), bytes.size()), done); },
                wait.deadlineAfter(stallLimit), false);
            if (!written)
                return false;
            if (written->error)
                throw platform::Failure(platform::FailureKind::Unexpected,
                                        "Connection error while sending: " + written->error.message(),
                                        {.ownWords = written->error.message()});
            bytes.remove_prefix(written->bytes);
        }
        return true;
    }

    // What a read of the socket's encrypted bytes found.
    enum class Came { Bytes, Ended, TimedOut };

    // Hands the next encrypted bytes that come to the TLS engine.
    Came receiveEncrypted(WaitClock::time_point deadline) {
        std::vector<char> buffer(kTlsReadBytes);
        const auto read = run(
            [&](auto done) { socket.async_read_some(asio::buffer(buffer.data(), buffer.size()), done); },
            deadline, true);
        if (!read || read->error == asio::error::operation_aborted)
            return Came::TimedOut;
        tls->putReceived({buffer.data(), read->bytes});
        if (read->error == asio::error::eof)
            return Came::Ended;
        if (read->error) {
            reset();
            throw platform::Failure(platform::FailureKind::Unexpected,
                                    "Connection error while receiving: " + read->error.message(),
                                    {.ownWords = read->error.message()});
        }
        return Came::Bytes;
    }

    // Decrypts what came into `received`, reading the socket until at least one byte is there, the
    // peer ended the connection or the deadline passed. A peer that ends the connection without
    // close_notify has sent all it meant to, as over a plain connection: the FTP client checks the
    // sizes it was told.
    Came decryptMore(WaitClock::time_point deadline) {
        std::vector<char> buffer(kTlsReadBytes);
        bool peerEnded = false;
        for (;;) {
            bool ended = false;
            const std::size_t bytes = tls->decrypt(buffer, ended);
            if (bytes > 0) {
                received.append(buffer.data(), bytes);
                return Came::Bytes;
            }
            if (ended || peerEnded)
                return Came::Ended;
            const Came came = receiveEncrypted(deadline);
            if (came == Came::TimedOut)
                return came;
            peerEnded = came == Came::Ended;
        }
    }

    NetworkWait wait;
    asio::io_context io;
    tcp::socket socket{io};
    std::string received; // plain bytes past the last line handed out
    std::unique_ptr<platform::TlsEngine> tls;
};

TcpConnection::TcpConnection(const std::string& host, int port, WaitClock::time_point deadline,
                             NetworkWait wait)
    : socket_(std::make_unique<Socket>(std::move(wait))) {
    Socket& s = *socket_;
    const std::string address = host + ":" + std::to_string(port);
    const std::vector<tcp::endpoint> endpoints = resolve(host, port, deadline, s.wait);
    const auto connected = s.run(
        [&](auto done) {
            asio::async_connect(
                s.socket, endpoints,
                [done](const asio::error_code& error, const tcp::endpoint&) { done(error, 0); });
        },
        deadline, false);
    if (!connected)
        throw platform::Failure("Could not connect to " + address + ": " + timedOut());
    if (connected->error)
        throw platform::Failure(platform::FailureKind::Unexpected,
                                "Could not connect to " + address + ": " + connected->error.message(),
                                {.subject = address, .ownWords = connected->error.message()});
}

bool TcpConnection::keepAlive(std::chrono::seconds idle, std::chrono::seconds interval) {
    if (!socket_->socket.is_open())
        return false;
    return platform::keepConnectionAlive(static_cast<platform::NativeSocket>(socket_->socket.native_handle()),
                                         idle, interval);
}

TcpConnection::~TcpConnection() {
    socket_->reset();
}

bool TcpConnection::isOpen() const {
    return socket_->socket.is_open();
}

std::string TcpConnection::peerAddress() const {
    asio::error_code error;
    const tcp::endpoint peer = socket_->socket.remote_endpoint(error);
    if (error)
        throw platform::Failure("Not connected.");
    return peer.address().to_string();
}

bool TcpConnection::send(std::string_view bytes, std::chrono::milliseconds stallLimit) {
    if (!isOpen())
        throw platform::Failure("Not connected.");
    Socket& s = *socket_;
    platform::fitSendBufferToPath(static_cast<platform::NativeSocket>(s.socket.native_handle()));
    if (!s.tls)
        return s.writeAll(bytes, stallLimit);
    s.tls->encrypt(bytes);
    return s.writeAll(s.tls->takeOutgoing(), stallLimit);
}

LineRead TcpConnection::readLine(WaitClock::time_point deadline) {
    if (!isOpen())
        throw platform::Failure("Not connected.");
    Socket& s = *socket_;
    while (s.tls && s.received.find('\n') == std::string::npos) {
        if (s.received.size() >= kMaxLineBytes) {
            s.reset();
            s.received.clear();
            s.received.shrink_to_fit();
            throw platform::Failure("Received a line longer than 64 KiB.");
        }
        if (const Socket::Came came = s.decryptMore(deadline); came != Socket::Came::Bytes)
            return came == Socket::Came::TimedOut ? LineRead{std::nullopt, true} : LineRead{};
    }
    if (s.received.find('\n') == std::string::npos) {
        const auto read = s.run(
            [&](auto done) {
                asio::async_read_until(s.socket, asio::dynamic_buffer(s.received, kMaxLineBytes), '\n', done);
            },
            deadline, true);
        if (!read || read->error == asio::error::operation_aborted)
            return {std::nullopt, true};
        if (read->error == asio::error::eof)
            return {};
        if (read->error == asio::error::not_found) {
            s.reset();
            s.received.clear();
            s.received.shrink_to_fit();
            throw platform::Failure("Received a line longer than 64 KiB.");
        }
        if (read->error)
            throw platform::Failure(platform::FailureKind::Unexpected, "Connection error while receiving: " + read->error.message(),
                                    {.ownWords = read->error.message()});
    }
    const auto end = s.received.find('\n');
    std::string line = s.received.substr(0, end);
    s.received.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return {std::move(line)};
}

ByteRead TcpConnection::readSome(std::span<char> buffer, WaitClock::time_point deadline) {
    if (!isOpen())
        throw platform::Failure("Not connected.");
    Socket& s = *socket_;
    if (!s.received.empty()) {
        const std::size_t bytes = std::min(buffer.size(), s.received.size());
        std::copy_n(s.received.begin(), bytes, buffer.begin());
        s.received.erase(0, bytes);
        return {bytes};
    }
    if (s.tls) {
        const Socket::Came came = s.decryptMore(deadline);
        if (came != Socket::Came::Bytes)
            return {0, came == Socket::Came::Ended, came == Socket::Came::TimedOut};
        return readSome(buffer, deadline);
    }
    const auto read =
        s.run([&](auto done) { s.socket.async_read_some(asio::buffer(buffer.data(), buffer.size()), done); },
              deadline, true);
    if (!read || read->error == asio::error::operation_aborted)
        return {0, false, true};
    if (read->error == asio::error::eof)
        return {read->bytes, true};
    if (read->error) {
        s.reset();
        throw platform::Failure(platform::FailureKind::Unexpected, "Connection error while receiving: " + read->error.message(),
                                    {.ownWords = read->error.message()});
    }
    return {read->bytes};
}

void TcpConnection::abandon() {
    socket_->reset();
}

void TcpConnection::startTls(const std::string& hostName, const TcpConnection* sessionOf,
                             WaitClock::time_point deadline) {
    if (!isOpen())
        throw platform::Failure("Not connected.");
    Socket& s = *socket_;
    const platform::ScopeFail giveUp([&s] {
        s.tls.reset();
        s.reset();
    });
    s.tls = std::make_unique<platform::TlsEngine>(hostName, sessionOf ? sessionOf->socket_->tls.get() : nullptr);
    // Whatever came after the reply that agreed to TLS is the server's first encrypted bytes.
    s.tls->putReceived(s.received);
    s.received.clear();
    for (;;) {
        const bool done = s.tls->handshake();
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - s.wait.now());
        if (!s.writeAll(s.tls->takeOutgoing(), std::max(remaining, std::chrono::milliseconds(1))))
            throw platform::Failure("TLS handshake failed: " + timedOut());
        if (done)
            return;
        const Socket::Came came = s.receiveEncrypted(deadline);
        if (came == Socket::Came::TimedOut)
            throw platform::Failure("TLS handshake failed: " + timedOut());
        if (came == Socket::Came::Ended && !s.tls->handshake())
            throw platform::Failure("TLS handshake failed: the server closed the connection.");
    }
}

const platform::TlsEngine* TcpConnection::tls() const {
    return socket_->tls.get();
}

void TcpConnection::close() {
    Socket& s = *socket_;
    if (s.tls && s.socket.is_open()) {
        // Nothing that fails here, the wait's pump included, matters more than closing.
        try {
            s.tls->closeNotify();
            if (s.writeAll(s.tls->takeOutgoing(), kTlsGoodbyeLimit)) {
                asio::error_code ignored;
                s.socket.shutdown(tcp::socket::shutdown_send, ignored);
                const auto deadline = s.wait.deadlineAfter(kTlsGoodbyeLimit);
                while (s.socket.is_open() && s.receiveEncrypted(deadline) == Socket::Came::Bytes) {
                }
            }
        } catch (...) {
        }
        s.tls.reset();
    }
    asio::error_code ignored;
    socket_->socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket_->socket.close(ignored);
}

} // namespace vitrano::net
