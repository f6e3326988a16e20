#pragma once

#include "platform/Installation.h"

#include <asio.hpp>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace vitrano::testing {

// Reply texts with a meaning of their own in an FtpScript.
inline constexpr char kSilence[] = "<silence>"; // no reply at all
inline constexpr char kHangUp[] = "<hang up>";  // the server closes the control connection

// What a scripted FTP server answers. Replies are looked up by the whole command line, then by
// its first word; several lines are joined with CR LF. "{pasv}" in a reply stands for the six
// numbers of the server's data address.
struct FtpScript {
    std::string greeting = "220 Scripted FTP server ready.";
    std::map<std::string, std::string> replies;
    // The final reply of a transfer, after the data connection has closed.
    std::string transferReply = "226 Transfer complete.";
    // Closes the data connection after the first bytes instead of reading to the end.
    bool dropData = false;
};

// A one-session FTP server on 127.0.0.1 in a thread of its own, answering as its script says
// and recording every command line exactly as the bytes arrived. Each wait of the server ends
// after a few seconds, so that a client that misbehaves cannot hang a test.
class ScriptedFtpServer {
public:
    explicit ScriptedFtpServer(FtpScript script);
    ~ScriptedFtpServer();
    ScriptedFtpServer(const ScriptedFtpServer&) = delete;
    ScriptedFtpServer& operator=(const ScriptedFtpServer&) = delete;

    platform::ServerAddress address() const;

    // Waits for the session to end (the client closed the control connection), then gives
    // the command lines received and the bytes of the last transfer.
    const std::vector<std::string>& commands();
    const std::string& received();

private:
    void serve();
    std::string replyTo(const std::string& line) const;
    // False when the session has to end.
    bool receiveTransfer(asio::ip::tcp::socket& control);
    template <typename Start> bool await(Start start);
    void finish();

    FtpScript script_;
    asio::io_context io_;
    asio::ip::tcp::acceptor control_{io_};
    asio::ip::tcp::acceptor data_{io_};
    std::vector<std::string> commands_;
    std::string received_;
    std::thread thread_;
};

} // namespace vitrano::testing
