/*
 * Serves scripted FTP sessions on a thread of its own. The constructor opens the control and data
 * acceptors on loopback ports chosen by the system and starts serve(), which runs script_.sessions
 * sessions one after the other. Each session accepts a client, greets it, splits what arrives into
 * CRLF lines, records each one in commands_, answers through replyTo (exact line, then first word,
 * then a default table, then 502), and handles the data connection for STOR, APPE and NLST when
 * the reply starts with 1. Every wait goes through await on the one io_context, capped at
 * kServerWait. The test thread reads commands_ and received_ only after finish() has joined the
 * thread, while holdingBack_ is atomic.
 */
#include "ftp/tests/ScriptedFtpServer.h"

#include <chrono>
#include <cstring>
#include <optional>

namespace vitrano::testing {
namespace {

using asio::ip::tcp;

// kServerWait caps each single await and also the whole run of an endless reply.
constexpr std::chrono::seconds kServerWait{10};
// An endless reply stops here even when the client reads on, so that a client that keeps what it
// reads cannot take the test machine's memory.
constexpr std::size_t kEndlessReplyCap = 256u << 20;

// Port 0 lets the system pick the port; address() and replyTo read it back through
// local_endpoint().
void listen(tcp::acceptor& acceptor) {
    const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    acceptor.open(loopback.protocol());
    acceptor.bind(loopback);
    acceptor.listen();
}

// The search resumes after the inserted text, so a replacement that itself contains what is not
// replaced again.
std::string replaced(std::string text, const std::string& what, const std::string& with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// A client that has gone away shows in the commands recorded; the write error adds nothing.
void sendLine(tcp::socket& socket, const std::string& text) {
    asio::error_code ignored;
    asio::write(socket, asio::buffer(text + "\r\n"), ignored);
}

// A line without a space is its own first word, because substr with npos takes the whole line.
std::string firstWord(const std::string& line) {
    return line.substr(0, line.find(' '));
}

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Used for any command the script does not name; these texts never go through <then> and get no
// use counts.
const std::map<std::string, std::string>& defaultReplies() {
    static const std::map<std::string, std::string> replies{
        {"USER", "331 Password required."},
        {"PASS", "230 Logged in."},
        {"FEAT", "211-Features:\r\n SIZE\r\n MDTM\r\n211 End"},
        {"OPTS", "501 Option not understood."},
        {"TYPE", "200 Type set to I."},
        {"SYST", "215 UNIX Type: L8"},
        {"SITE", "200 OK."},
        {"SIZE", "550 No such file."},
        {"PRET", "200 Ready for STOR."},
        {"PASV", "227 Entering Passive Mode ({pasv})."},
        {"STOR", "150 Opening BINARY mode data connection."},
        {"APPE", "150 Opening BINARY mode data connection."},
        {"REST", "350 Restart position accepted."},
        {"NLST", "150 Here comes the listing."},
        {"RNFR", "350 Ready for destination name."},
        {"RNTO", "250 Renaming ok."},
        {"DELE", "250 File removed."},
        {"QUIT", "221 Goodbye."},
    };
    return replies;
}

} // namespace

ScriptedFtpServer::ScriptedFtpServer(FtpScript script) : script_(std::move(script)) {
    // Both acceptors listen before the thread starts, so address() is valid right after
    // construction and a client that connects early waits in the backlog.
    for (tcp::acceptor* acceptor : {&control_, &data_})
        listen(*acceptor);
    thread_ = std::thread([this] { serve(); });
}

ScriptedFtpServer::~ScriptedFtpServer() {
    finish();
}

config::ServerAddress ScriptedFtpServer::address() const {
    return {"127.0.0.1", control_.local_endpoint().port()};
}

// Blocks until every session has ended.
const std::vector<std::string>& ScriptedFtpServer::commands() {
    finish();
    return commands_;
}

const std::string& ScriptedFtpServer::received() {
    finish();
    return received_;
}

void ScriptedFtpServer::finish() {
    // The joinable check lets finish run again from the accessors and the destructor without
    // joining twice.
    if (thread_.joinable())
        thread_.join();
}

// Runs one asynchronous operation to its end or until the server's wait runs out. After a
// run-out the session ends: the sockets close and the pending handler is never called.
template <typename Start> bool ScriptedFtpServer::await(Start start) {
    // result stays empty if the handler has not run within kServerWait. restart is needed because
    // an io_context that has returned from a run must be reset before it can run again. eof counts
    // as success because a read to the end of a data connection finishes with eof.
    std::optional<asio::error_code> result;
    start([&result](const asio::error_code& error, auto&&...) { result = error; });
    io_.restart();
    io_.run_for(kServerWait);
    return result && (!*result || *result == asio::error::eof);
}

std::string ScriptedFtpServer::replyTo(const std::string& line) {
    std::string reply;
    // Use n of a key skips n parts separated by <then>, and the last part answers every use beyond
    // their number. With "213 100<then>213 400", the first use gives "213 100", the second "213
    // 400", and the third stops skipping at the missing second <then>, so it also gives "213 400".
    const auto scripted = [this](const auto& entry) {
        const std::size_t use = uses_[entry->first]++;
        std::string text = entry->second;
        for (std::size_t part = 0; part < use; ++part) {
            const std::size_t then = text.find(kThen);
            if (then == std::string::npos)
                break;
            text.erase(0, then + std::strlen(kThen));
        }
        return text.substr(0, text.find(kThen));
    };
    // A script entry for the whole line wins over one for its first word, and each key keeps its
    // own use count.
    if (auto exact = script_.replies.find(line); exact != script_.replies.end())
        reply = scripted(exact);
    else if (auto byVerb = script_.replies.find(firstWord(line)); byVerb != script_.replies.end())
        reply = scripted(byVerb);
    else if (auto byDefault = defaultReplies().find(firstWord(line)); byDefault != defaultReplies().end())
        reply = byDefault->second;
    else
        reply = "502 Command not implemented.";

    // The port goes out as two bytes, high then low: port 40000 gives 156,64, since 156 × 256 + 64
    // = 40000, so {pasv} becomes 127,0,0,1,156,64.
    const auto port = data_.local_endpoint().port();
    return replaced(replaced(reply, "{pasv}", "127,0,0,1,{port}"), "{port}",
                    std::to_string(port / 256) + "," + std::to_string(port % 256));
}

void ScriptedFtpServer::serve() {
    for (int session = 0; session < script_.sessions; ++session) {
        // kNextSession is recorded between sessions, and an accept that fails or times out ends
        // the serving early.
        if (session > 0)
            commands_.push_back(kNextSession);
        if (!serveSession())
            return;
    }
}

// Returns false only when no client came; every other end of a session returns true, so the next
// session is still awaited.
bool ScriptedFtpServer::serveSession() {
    tcp::socket control(io_);
    if (!await([&](auto done) { control_.async_accept(control, done); }))
        return false;
    if (!sendReply(control, script_.greeting))
        return true;

    std::string buffer;
    for (;;) {
        // Reads only when the buffer lacks a whole line, so commands that arrived in one write are
        // handled one by one from what is left in the buffer.
        if (buffer.find("\r\n") == std::string::npos && !await([&](auto done) {
                asio::async_read_until(control, asio::dynamic_buffer(buffer), "\r\n", done);
            }))
            return true;
        const auto end = buffer.find("\r\n");
        // The read ended with eof and no line end.
        if (end == std::string::npos)
            return true; // the client closed the connection
        const std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        commands_.push_back(line);
        // A new data port for each transfer, as servers do: a data connection the client opened for
        // a refused transfer is never taken for the next one's.
        if (firstWord(line) == "PASV") {
            // The data acceptor is reopened before replyTo runs, so the PASV reply carries the new
            // port.
            data_.close();
            listen(data_);
        }

        const std::string reply = replyTo(line);
        if (!sendReply(control, reply))
            return true;
        const std::string verb = firstWord(line);
        // The data connection is handled only when the reply starts with 1; any other reply, or a
        // special marker starting with <, leaves it untouched.
        if ((verb == "STOR" || verb == "APPE") && reply.front() == '1' && !receiveTransfer(control))
            return true;
        if (verb == "NLST" && reply.front() == '1' && !sendListing(control))
            return true;
    }
}

bool ScriptedFtpServer::sendReply(tcp::socket& control, const std::string& reply) {
    // A hang-up ends the session, and the control socket closes when serveSession returns. Silence
    // sends nothing and goes on reading commands.
    if (reply == kHangUp)
        return false;
    if (reply == kSilence) {
        holdingBack_ = true;
        return true;
    }
    if (startsWith(reply, kTrickle) || startsWith(reply, kEndlessLine) || startsWith(reply, kEndlessReply)) {
        holdingBack_ = true;
        sendEndlessly(control, reply);
        return false;
    }
    sendLine(control, reply);
    return true;
}

bool ScriptedFtpServer::receiveTransfer(tcp::socket& control) {
    // received_ is cleared only once a data connection has arrived, so it holds the bytes of the
    // last transfer that was accepted.
    tcp::socket data(io_);
    if (!await([&](auto done) { data_.async_accept(data, done); }))
        return false;
    received_.clear();
    switch (script_.dataReading) {
    case DataReading::Never:
        holdingBack_ = true;
        // The socket is moved into unreadData_ so it stays open after this function returns;
        // closed at once, it would show the client the end of the transfer.
        unreadData_ = std::make_unique<tcp::socket>(std::move(data));
        return true;
    case DataReading::FirstBytesThenDrop:
    case DataReading::FirstBytesThenDropSilently:
        if (!await([&](auto done) {
                // transfer_at_least(1) completes with whatever has arrived, at least one byte.
                asio::async_read(data, asio::dynamic_buffer(received_), asio::transfer_at_least(1), done);
            }))
            return false;
        data.close();
        if (script_.dataReading == DataReading::FirstBytesThenDrop)
            sendLine(control, "426 Connection closed; transfer aborted.");
        return true;
    case DataReading::ToTheEnd:
        // Reads until the client closes the data connection, then sends the transfer reply, which
        // may itself be a special marker.
        if (!await([&](auto done) { asio::async_read(data, asio::dynamic_buffer(received_), done); }))
            return false;
        data.close();
        return sendReply(control, script_.transferReply);
    }
    // Reached only for a value outside the enumerators.
    return false;
}

bool ScriptedFtpServer::sendListing(tcp::socket& control) {
    tcp::socket data(io_);
    if (!await([&](auto done) { data_.async_accept(data, done); }))
        return false;
    std::string listing;
    for (const std::string& name : script_.listing)
        listing += name + "\r\n";
    // Each name is followed by CRLF, and the data socket is closed before the 226 reply so the
    // client sees the end of the listing.
    if (!await([&](auto done) { asio::async_write(data, asio::buffer(listing), done); }))
        return false;
    data.close();
    return sendReply(control, "226 Transfer complete.");
}

// Goes on until a write fails (the client has gone away), the server's wait runs out or the cap
// is reached.
void ScriptedFtpServer::sendEndlessly(tcp::socket& control, const std::string& reply) {
    const bool trickle = startsWith(reply, kTrickle);
    const bool endlessLine = startsWith(reply, kEndlessLine);
    const std::string_view marker = trickle ? kTrickle : endlessLine ? kEndlessLine : kEndlessReply;
    std::string more;
    // After the first chunk, trickle sends one line each trickleInterval, an endless line sends
    // 65536 x bytes without a line end, and an endless reply sends 4096 lines " FEATURE0" to "
    // FEATURE4095" per chunk.
    if (trickle)
        more = " one more line\r\n";
    else if (endlessLine)
        more.assign(65536, 'x');
    else
        for (int line = 0; line < 4096; ++line)
            more += " FEATURE" + std::to_string(line) + "\r\n";

    // The first chunk is the text after the marker, with CRLF except for an endless line:
    // "<trickle>211-Features:" first sends "211-Features:\r\n".
    std::string text = reply.substr(marker.size()) + (endlessLine ? "" : "\r\n");
    const auto end = std::chrono::steady_clock::now() + kServerWait;
    for (std::size_t sent = 0; sent < kEndlessReplyCap && std::chrono::steady_clock::now() < end;
         sent += text.size(), text = more) {
        if (!await([&](auto done) { asio::async_write(control, asio::buffer(text), done); }))
            return;
        if (trickle)
            std::this_thread::sleep_for(script_.trickleInterval);
    }
}

} // namespace vitrano::testing
