#pragma once

#include "config/Installation.h"

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vitrano::testing {

// Reply texts with a meaning of their own in an FtpScript.
inline constexpr char kSilence[] = "<silence>"; // no reply at all
inline constexpr char kHangUp[] = "<hang up>";  // the server closes the control connection
// Prefixes of replies that go on until the client goes away ("<trickle>211-Features:"): the text
// after the prefix, then
inline constexpr char kTrickle[] = "<trickle>";            // one more line each trickleInterval
inline constexpr char kEndlessLine[] = "<endless line>";   // bytes without a line end
inline constexpr char kEndlessReply[] = "<endless reply>"; // lines as fast as they go out

// What the client sends first, before it logs in: "AUTH TLS", which the scripted server refuses
// (502) unless its script says otherwise.
inline std::vector<std::string> securingCommands() {
    return {"AUTH TLS"};
}

// How the server treats the data connection of a transfer.
enum class DataReading {
    ToTheEnd,                   // reads it to the end, then sends the transfer reply
    FirstBytesThenDrop,         // closes it after the first bytes and answers 426
    FirstBytesThenDropSilently, // closes it after the first bytes and never answers
    Never,                      // accepts it and never reads, while it goes on answering commands
};

// Between the replies to the successive uses of one command ("213 100<then>213 400"): the last
// one answers every use after it.
inline constexpr char kThen[] = "<then>";

// What a scripted FTP server answers. Replies are looked up by the whole command line, then by
// its first word; several lines are joined with CR LF. "{pasv}" in a reply stands for the six
// numbers of the server's data address, "{port}" for the last two alone.
struct FtpScript {
    std::string greeting = "220 Scripted FTP server ready.";
    std::map<std::string, std::string> replies;
    // The names NLST sends on its data connection, one a line.
    std::vector<std::string> listing;
    // The final reply of a transfer, after the data connection has closed.
    std::string transferReply = "226 Transfer complete.";
    DataReading dataReading = DataReading::ToTheEnd;
    std::chrono::milliseconds trickleInterval{200};
    // Sessions served one after the other, each by this script: a client that connects again.
    int sessions = 1;
};

// Stands between the command lines of two sessions in ScriptedFtpServer::commands().
inline constexpr char kNextSession[] = "<next session>";

// Scripts that differ from the default in one respect.
inline FtpScript replying(std::map<std::string, std::string> replies) {
    FtpScript script;
    script.replies = std::move(replies);
    return script;
}

inline FtpScript greeting(std::string text) {
    FtpScript script;
    script.greeting = std::move(text);
    return script;
}

inline FtpScript transferReply(std::string text) {
    FtpScript script;
    script.transferReply = std::move(text);
    return script;
}

inline FtpScript readingData(DataReading reading) {
    FtpScript script;
    script.dataReading = reading;
    return script;
}

// An FTP server of one session (or as many as the script says) on 127.0.0.1 in a thread of its own, answering as its script says
// and recording every command line exactly as the bytes arrived. Each wait of the server ends
// after a few seconds, so that a client that misbehaves cannot hang a test.
class ScriptedFtpServer {
public:
    explicit ScriptedFtpServer(FtpScript script);
    ~ScriptedFtpServer();
    ScriptedFtpServer(const ScriptedFtpServer&) = delete;
    ScriptedFtpServer& operator=(const ScriptedFtpServer&) = delete;

    config::ServerAddress address() const;

    // Waits for the session to end (the client closed the control connection), then gives
    // the command lines received and the bytes of the last transfer.
    const std::vector<std::string>& commands();
    const std::string& received();
    // True from the moment the server holds back for good: a reply it never sends, a reply that
    // never ends, or data it never reads.
    bool holdingBack() const { return holdingBack_; }

private:
    void serve();
    // False when no client came.
    bool serveSession();
    std::string replyTo(const std::string& line);
    // Both false when the session has to end.
    bool sendReply(asio::ip::tcp::socket& control, const std::string& reply);
    bool receiveTransfer(asio::ip::tcp::socket& control);
    bool sendListing(asio::ip::tcp::socket& control);
    void sendEndlessly(asio::ip::tcp::socket& control, const std::string& reply);
    template <typename Start> bool await(Start start);
    void finish();

    FtpScript script_;
    asio::io_context io_;
    asio::ip::tcp::acceptor control_{io_};
    asio::ip::tcp::acceptor data_{io_};
    std::vector<std::string> commands_;
    std::map<std::string, std::size_t> uses_; // of each scripted reply, by its key
    std::string received_;
    std::unique_ptr<asio::ip::tcp::socket> unreadData_; // open until the session ends
    std::atomic<bool> holdingBack_{false};
    std::thread thread_;
};

} // namespace vitrano::testing
