/*
 * Wraps an asio TCP socket, with an io_context of its own, as a blocking connection with line
 * reads under a time limit. readLine keeps bytes past the last line it returned in the Socket's
 * received buffer, so later calls hand out whole lines from there before reading again. The limit
 * works by running the io_context for a bounded time around an asynchronous read.
 */
#include "transfer/TcpConnection.h"

#include <asio.hpp>

namespace vitrano::transfer {

struct TcpConnection::Socket {
    asio::io_context io;
    asio::ip::tcp::socket socket{io};
    std::string received; // bytes past the last line handed out
};

TcpConnection::TcpConnection(const std::string& host, int port) : socket_(std::make_unique<Socket>()) {
    const std::string address = host + ":" + std::to_string(port);
    asio::error_code error;
    asio::ip::tcp::resolver resolver(socket_->io);
    const auto endpoints = resolver.resolve(asio::ip::tcp::v4(), host, std::to_string(port), error);
    if (error)
        throw platform::Failure("Could not resolve " + address + ": " + error.message());
    asio::connect(socket_->socket, endpoints, error);
    if (error)
        throw platform::Failure("Could not connect to " + address + ": " + error.message());
}

TcpConnection::~TcpConnection() = default;

bool TcpConnection::isOpen() const {
    return socket_->socket.is_open();
}

void TcpConnection::send(std::string_view bytes) {
    if (!isOpen())
        throw platform::Failure("Not connected.");
    asio::error_code error;
    asio::write(socket_->socket, asio::buffer(bytes.data(), bytes.size()), error);
    if (error)
        throw platform::Failure("Connection error while sending: " + error.message());
}

std::optional<std::string> TcpConnection::readLine(std::chrono::milliseconds limit) {
    if (!isOpen())
        throw platform::Failure("Not connected.");
    Socket& s = *socket_;
    // The socket is read only when no complete line is buffered, so "220 a\r\n230 b\r\n" arriving
    // at once yields two lines from one read.
    if (s.received.find('\n') == std::string::npos) {
        std::optional<asio::error_code> result;
        asio::async_read_until(s.socket, asio::dynamic_buffer(s.received), '\n',
                               [&result](const asio::error_code& error, std::size_t) { result = error; });
        // After an earlier run the context is stopped and run_for would return at once, so it has
        // to be restarted first.
        s.io.restart();
        s.io.run_for(limit);
        if (!result) {
            // Let the cancelled read finish, so that nothing refers to this frame afterwards.
            s.socket.cancel();
            s.io.restart();
            s.io.run();
        }
        // On a time-out, bytes of an unfinished line stay in received, so a later call continues
        // that line.
        if (!result || *result == asio::error::operation_aborted)
            throw ReadTimeout("Read timed out.");
        if (*result == asio::error::eof)
            return std::nullopt;
        if (*result)
            throw platform::Failure("Connection error while receiving: " + result->message());
    }
    const auto end = s.received.find('\n');
    std::string line = s.received.substr(0, end);
    // Removes the line and its newline, leaving any following bytes for the next call.
    s.received.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

void TcpConnection::close() {
    asio::error_code ignored;
    socket_->socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    socket_->socket.close(ignored);
}

} // namespace vitrano::transfer
