#include "ftp/FtpClient.h"

#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/ScopeExit.h"
#include "platform/Text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace vitrano::ftp {
namespace {

// How long QUIT waits to go out and for its reply before the connection is closed anyway.
constexpr std::chrono::milliseconds kQuitReplyLimit{10};

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// The server's own words ("Login incorrect."), as the shop may read them after what failed.
std::string serversWords(const FtpReply& reply) {
    const std::string text = reply.text();
    return text.empty() ? reply.lines.back() : text;
}

platform::Failure refused(const FtpReply& reply) {
    const std::string words = serversWords(reply);
    return platform::Failure(platform::FailureKind::HostingServer, words, {.ownWords = words});
}

bool oneOf(int code, std::initializer_list<int> codes) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// A server known from an earlier TLS session that does not show itself as that server: someone
// between may be reading the session, so nothing goes out, not even the user name.
platform::Failure unconfirmedIdentity(const config::ServerAddress& server, const std::string& what) {
    const std::string address = server.host + ":" + std::to_string(server.port);
    return platform::Failure(platform::FailureKind::ServerIdentity,
                             "The FTP server " + address + " " + what +
                                 ": the connection may be intercepted; nothing was sent",
                             {.subject = address});
}

} // namespace

FtpClient::FtpClient(FtpLimits limits, net::NetworkWait wait, std::shared_ptr<KnownServers> knownServers)
    : limits_(limits), wait_(std::move(wait)), knownServers_(std::move(knownServers)) {}

void FtpClient::connect(const config::ServerAddress& server, const std::string& user,
                        const std::string& password) {
    closeControl();
    features_.clear();
    utf8_ = false;
    host_ = server.host;
    note_.clear();
    bool askForTls = true;
    const std::optional<std::string> knownKey = knownServers_->keyOf(server);

    for (;;) {
        bool greeted = false;
        const platform::ScopeFail giveUp([this, &greeted] {
            if (greeted) {
                try {
                    sendQuit();
                } catch (const std::exception&) {
                    // The connection is closed next in any case; the original failure is what counts.
                }
            }
            closeControl();
        });
        openControl(server);
        greeted = true;

        const Securing securing = askForTls ? secure(server, knownKey) : Securing::Plain;
        if (securing == Securing::ConnectAgainPlain) {
            closeControl();
            askForTls = false;
            continue;
        }
        login(user, password);
        if (securing == Securing::Secured) {
            command("PBSZ 0", {200});
            command("PROT P", {200});
        }
        readFeatures();
        switchToUtf8IfOffered();
        command("TYPE I", {200});
        command("SYST");
        if (listsSiteZone())
            command("SITE ZONE");
        command("TYPE I", {200});
        return;
    }
}

// Opens the control connection and reads the server's greeting.
void FtpClient::openControl(const config::ServerAddress& server) {
    control_ = std::make_unique<net::TcpConnection>(server.host, server.port,
                                                    wait_.deadlineAfter(limits_.connect), wait_);
    // The control connection sits idle while a large archive goes out, and mobile carriers and
    // NATs drop idle connections after a few minutes: the archive would arrive, its confirmation
    // never. Without probes the upload still goes, as before.
    control_->keepAlive(kControlIdleBeforeProbes, kControlProbeInterval);
    FtpReply greeting = readReply();
    if (greeting.kind() == 1)
        greeting = readReply();
    if (greeting.code != 220)
        throw refused(greeting);
}

// Asks for TLS and, when agreed, turns the control connection into TLS and checks the server's key.
// A server that cannot do TLS is still backed up to, unless it did TLS before.
FtpClient::Securing FtpClient::secure(const config::ServerAddress& server,
                                      const std::optional<std::string>& knownKey) {
    FtpReply reply;
    try {
        reply = command("AUTH TLS");
    } catch (const platform::Failure& failure) {
        if (connected() || waitRanOut_)
            throw;
        if (knownKey)
            throw unconfirmedIdentity(server, "closed the connection when asked for TLS");
        note_ = std::string("the FTP server closed the connection on AUTH TLS (") + failure.what() +
                "); connected again without TLS";
        return Securing::ConnectAgainPlain;
    }
    if (reply.code == 234) {
        try {
            control_->startTls(host_, nullptr, wait_.deadlineAfter(limits_.connect));
        } catch (const platform::Failure& failure) {
            if (knownKey)
                throw unconfirmedIdentity(server, std::string("failed the TLS handshake (") + failure.what() + ")");
            note_ = std::string("the TLS handshake with the FTP server failed (") + failure.what() +
                    "); connected again without TLS";
            return Securing::ConnectAgainPlain;
        }
        checkKey(server, knownKey);
        return Securing::Secured;
    }
    if (oneOf(reply.code, {500, 502, 504, 530, 534})) {
        if (knownKey)
            throw unconfirmedIdentity(server, "no longer offers TLS (" + serversWords(reply) + ")");
        return Securing::Plain;
    }
    throw refused(reply);
}

// The key the server showed against the one remembered for it: the same, or one the system's trust
// store vouches for, which is remembered in its place; the first one met is remembered.
void FtpClient::checkKey(const config::ServerAddress& server, const std::optional<std::string>& knownKey) {
    const platform::TlsPeerKey key = control_->tls()->peerKey();
    if (knownKey == key.sha256)
        return;
    if (knownKey && !key.trustedBySystem)
        throw unconfirmedIdentity(server, "showed another key (SHA-256 " + key.sha256 + ") than the one it showed before (" +
                                              *knownKey + ")");
    note_ = (knownKey ? "the FTP server showed a new key its certificate vouches for, remembered: "
                      : "the FTP server's key remembered on first use: ") +
            key.sha256;
    if (const auto unwritten = knownServers_->remember(server, key.sha256))
        note_ += "; it could not be kept: " + *unwritten;
}

bool FtpClient::connected() const {
    return control_ && control_->isOpen();
}

std::int64_t FtpClient::size(const std::string& path) {
    const FtpReply reply = command("SIZE " + path);
    if (reply.code != 213)
        return -1;
    const std::vector<std::string> text = words(reply.text());
    std::int64_t size = -1;
    if (text.empty())
        return -1;
    const auto [end, error] = std::from_chars(text[0].data(), text[0].data() + text[0].size(), size);
    return error == std::errc() && end == text[0].data() + text[0].size() ? size : -1;
}

std::int64_t FtpClient::put(const std::string& localPath, const std::string& remotePath, std::int64_t offset) {
    const std::filesystem::path path = platform::fsPath(localPath);
    std::ifstream file(path, std::ios::binary);
    std::error_code sizeError;
    const auto fileSize = std::filesystem::file_size(path, sizeError);
    if (!file || sizeError)
        throw platform::Failure("Cannot open file \"" + localPath + "\" for reading.");
    if (offset < 0 || offset > static_cast<std::int64_t>(fileSize) || !file.seekg(offset))
        throw platform::Failure("Cannot send \"" + localPath + "\" from byte " + std::to_string(offset) + ".");

    const std::string transfer = offset > 0 ? restartCommand(offset) : "STOR";
    std::int64_t sent = 0;
    runTransfer(openTransfer(transfer + " " + remotePath), [&](net::TcpConnection& data) {
        if (onWorkBegin)
            onWorkBegin(static_cast<std::int64_t>(fileSize));
        sent = sendBlocks(file, localPath, data, offset);
    });
    return sent;
}

// "STOR" after the server took "REST offset", else "APPE": both continue the server's file at its end.
std::string FtpClient::restartCommand(std::int64_t offset) {
    if (command("REST " + std::to_string(offset)).code == 350)
        return "STOR";
    return "APPE";
}

std::optional<ServerDigest> FtpClient::digest(const std::string& path) {
    // The value: the first word of the reply text that is hex of the algorithm's length.
    const auto valueIn = [](const FtpReply& reply, std::size_t hexLength) -> std::optional<std::string> {
        if (reply.kind() != 2)
            return std::nullopt;
        for (const std::string& word : words(reply.text()))
            if (word.size() == hexLength && std::all_of(word.begin(), word.end(), [](char c) {
                    return std::isxdigit(static_cast<unsigned char>(c));
                }))
                return platform::asciiLower(word);
        return std::nullopt;
    };
    if (hasFeature("HASH")) {
        for (const auto& [algorithm, hexLength] : {std::pair{"SHA-256", 64}, std::pair{"CRC32", 8}})
            if (command(std::string("OPTS HASH ") + algorithm).code == 200)
                if (auto value = valueIn(command("HASH " + path), static_cast<std::size_t>(hexLength)))
                    return ServerDigest{algorithm, *value};
    }
    if (hasFeature("XSHA256"))
        if (auto value = valueIn(command("XSHA256 " + path), 64))
            return ServerDigest{"SHA-256", *value};
    if (hasFeature("XCRC"))
        if (auto value = valueIn(command("XCRC " + path), 8))
            return ServerDigest{"CRC32", *value};
    return std::nullopt;
}

std::int64_t FtpClient::get(const std::string& remotePath, const std::string& localPath, bool continueFile) {
    const std::int64_t expected = size(remotePath);
    std::error_code missing;
    const auto held = continueFile && expected > 0
                          ? std::filesystem::file_size(platform::fsPath(localPath), missing)
                          : std::uintmax_t{0};
    std::int64_t offset = missing || static_cast<std::int64_t>(held) > expected ? 0 : static_cast<std::int64_t>(held);
    if (offset > 0 && command("REST " + std::to_string(offset)).code != 350)
        offset = 0;
    std::ofstream file(platform::fsPath(localPath),
                       std::ios::binary | (offset > 0 ? std::ios::app : std::ios::trunc));
    if (!file)
        throw platform::Failure("Cannot open file \"" + localPath + "\" for writing.");
    const auto writeError = [&localPath] {
        return platform::Failure("Write error in file \"" + localPath + "\".");
    };

    std::int64_t received = 0;
    runTransfer(openTransfer("RETR " + remotePath), [&](net::TcpConnection& data) {
        if (onWorkBegin)
            onWorkBegin(expected);
        receiveAll(data, [&](std::span<const char> bytes) {
            if (!file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())))
                throw writeError();
            received += static_cast<std::int64_t>(bytes.size());
            if (onWork)
                onWork(offset + received);
        });
        file.close();
        if (file.fail())
            throw writeError();
    });
    if (expected >= 0 && offset + received != expected)
        throw platform::Failure("Received " + std::to_string(offset + received) + " of the " +
                                std::to_string(expected) + " bytes of \"" + remotePath + "\".");
    return received;
}

std::vector<std::string> FtpClient::nameList(const std::string& folder) {
    std::string listing;
    runTransfer(openTransfer("NLST " + folder), [&](net::TcpConnection& data) {
        receiveAll(data, [&](std::span<const char> bytes) {
            if (listing.size() + bytes.size() > kFtpListingMaxBytes)
                throw platform::Failure("The listing of \"" + folder + "\" is larger than 16 MiB.");
            listing.append(bytes.begin(), bytes.end());
        });
    });
    std::vector<std::string> names;
    std::istringstream lines(utf8_ ? listing : platform::utf8FromLatin1(listing));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (const std::size_t slash = line.find_last_of('/'); slash != std::string::npos)
            line.erase(0, slash + 1);
        if (!line.empty())
            names.push_back(std::move(line));
    }
    return names;
}

std::optional<std::string> FtpClient::rename(const std::string& from, const std::string& to) {
    if (const FtpReply source = command("RNFR " + from); source.code != 350)
        return serversWords(source);
    if (const FtpReply target = command("RNTO " + to); target.code != 250)
        return serversWords(target);
    return std::nullopt;
}

void FtpClient::remove(const std::string& path) {
    command("DELE " + path, {250});
}

void FtpClient::quit() {
    if (!connected())
        return;
    const platform::ScopeExit close([this] { closeControl(); });
    sendQuit();
}

void FtpClient::abandon() {
    if (data_)
        data_->abandon();
    if (control_)
        control_->abandon();
}

// Asks for passive mode, sends the transfer's command, opens the data connection to the control
// connection's peer, reads the server's preliminary reply and, in a session over TLS, secures it.
std::unique_ptr<net::TcpConnection> FtpClient::openTransfer(const std::string& transferCommand) {
    if (hasFeature("PRET"))
        command("PRET " + transferCommand);
    const FtpReply pasv = command("PASV", {227});
    const auto dataPort = passivePort(pasv.text());
    if (!dataPort)
        throw platform::Failure("Unusable passive mode reply: " + pasv.lines.back());
    const std::string dataHost = control_->peerAddress();

    sendCommand(transferCommand, limits_.sendStall);
    auto data = std::make_unique<net::TcpConnection>(dataHost, *dataPort,
                                                     wait_.deadlineAfter(limits_.connect), wait_);
    const FtpReply opening = readReply();
    if (!oneOf(opening.code, {110, 125, 150}))
        throw refused(opening);
    if (secured())
        secureData(*data);
    return data;
}

// The data connection over TLS, resuming the control connection's session, and from the same server.
void FtpClient::secureData(net::TcpConnection& data) {
    data_ = &data;
    const platform::ScopeExit forgetData([this] { data_ = nullptr; });
    try {
        data.startTls(host_, control_.get(), wait_.deadlineAfter(limits_.connect));
        dataSessionResumed_ = data.tls()->resumed();
        if (data.tls()->peerKey().sha256 != control_->tls()->peerKey().sha256)
            throw platform::Failure("The FTP server's data connection showed another key than its control connection.");
    } catch (const platform::Failure&) {
        data.abandon(); // so that the server sees the transfer cut short and replies
        readAbortedTransferReply();
        throw;
    }
}

// Runs transfer over the open data connection, then closes it and reads the server's confirmation.
template <typename Transfer>
void FtpClient::runTransfer(std::unique_ptr<net::TcpConnection> data, Transfer transfer) {
    data_ = data.get();
    const platform::ScopeExit forgetData([this] { data_ = nullptr; });
    try {
        transfer(*data);
    } catch (const platform::Failure&) {
        if (waitRanOut_)
            throw;
        data_ = nullptr;
        data.reset(); // reset, so that the server sees the transfer cut short and replies
        readAbortedTransferReply();
        throw;
    }
    data->close();

    const FtpReply done = readReply();
    if (!oneOf(done.code, {226, 225, 250}))
        throw refused(done);
}

// Hands the bytes that come on the data connection to take, until the server ends it.
void FtpClient::receiveAll(net::TcpConnection& data, const std::function<void(std::span<const char>)>& take) {
    std::vector<char> block(kFtpBlockSize);
    for (;;) {
        const net::ByteRead read = data.readSome(block, wait_.deadlineAfter(limits_.sendStall));
        if (read.timedOut)
            raiseWaitRanOut("Read timed out.");
        if (read.bytes > 0)
            take({block.data(), read.bytes});
        if (read.ended)
            return;
    }
}

// Sends the file's blocks; returns the bytes sent.
std::int64_t FtpClient::sendBlocks(std::istream& file, const std::string& localPath,
                                   net::TcpConnection& data, std::int64_t offset) {
    std::vector<char> block(kFtpBlockSize);
    std::int64_t sent = 0;
    while (file) {
        file.read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::streamsize count = file.gcount();
        if (count == 0)
            break;
        if (!data.send({block.data(), static_cast<std::size_t>(count)}, limits_.sendStall))
            raiseWaitRanOut("Write timed out.");
        sent += count;
        if (onWork)
            onWork(offset + sent);
    }
    if (file.bad())
        throw platform::Failure("Read error in file \"" + localPath + "\".");
    return sent;
}

// The reply (426) the server owes for a transfer whose data connection failed. What it says or
// whether it comes adds nothing to the data connection's failure, which is the one raised.
void FtpClient::readAbortedTransferReply() {
    try {
        readReply();
    } catch (const platform::Failure&) {
        if (waitRanOut_)
            throw; // a server that let the wait run out is asked nothing more
    }
}

void FtpClient::login(const std::string& user, const std::string& password) {
    const FtpReply userReply = command("USER " + user);
    if (userReply.code == 230 || userReply.code == 232)
        return;
    if (userReply.code != 331)
        throw refused(userReply);
    // 332 (an account wanted) is refused too: no account is set.
    command("PASS " + password, {230});
}

void FtpClient::readFeatures() {
    const FtpReply reply = command("FEAT");
    if ((reply.code != 211 && reply.code != 221) || reply.lines.size() < 3)
        return;
    for (auto line = reply.lines.begin() + 1; line + 1 != reply.lines.end(); ++line)
        if (!words(*line).empty())
            features_.push_back(*line);
}

void FtpClient::switchToUtf8IfOffered() {
    if (!hasFeature("UTF8"))
        return;
    utf8_ = command("OPTS UTF8 ON").code == 200 || command("OPTS UTF-8 NLST").code == 200;
}

bool FtpClient::hasFeature(const std::string& name) const {
    return std::any_of(features_.begin(), features_.end(), [&name](const std::string& feature) {
        return platform::equalsIgnoringAsciiCase(words(feature).front(), name);
    });
}

bool FtpClient::listsSiteZone() const {
    return std::any_of(features_.begin(), features_.end(), [](const std::string& feature) {
        const std::vector<std::string> parts = words(platform::asciiUpper(feature));
        return parts.front() == "SITE" && std::find(parts.begin() + 1, parts.end(), "ZONE") != parts.end();
    });
}

void FtpClient::sendCommand(const std::string& line, std::chrono::milliseconds stallLimit) {
    waitRanOut_ = false;
    if (!connected())
        throw platform::Failure("Not connected.");
    // A line break inside a name (a remote folder read from the CRM) would start a command of its own.
    if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        throw platform::Failure("An FTP command may not hold a line break or NUL: \"" + line + "\"");
    bool sent = false;
    try {
        sent = control_->send((utf8_ ? line : platform::latin1FromUtf8(line)) + "\r\n", stallLimit);
    } catch (const platform::Failure&) {
        closeControl();
        throw;
    }
    if (!sent) {
        closeControl();
        raiseWaitRanOut("Write timed out.");
    }
}

FtpReply FtpClient::readReply() {
    const net::WaitClock::time_point deadline = wait_.deadlineAfter(limits_.wholeReply);
    return readFtpReply([this, deadline] { return nextLine(deadline); });
}

FtpReply FtpClient::command(const std::string& line) {
    sendCommand(line, limits_.sendStall);
    return readReply();
}

FtpReply FtpClient::command(const std::string& line, std::initializer_list<int> accepted) {
    FtpReply reply = command(line);
    if (!oneOf(reply.code, accepted))
        throw refused(reply);
    return reply;
}

std::string FtpClient::nextLine(net::WaitClock::time_point replyDeadline) {
    if (!connected())
        throw platform::Failure("Not connected.");
    net::LineRead read;
    try {
        read = control_->readLine(std::min(wait_.deadlineAfter(limits_.replyLine), replyDeadline));
    } catch (const platform::Failure&) {
        closeControl();
        throw;
    }
    if (read.timedOut)
        raiseWaitRanOut("Read timed out.");
    if (!read.line) {
        // Also while a transfer waits for its confirmation: without it nothing proves that
        // the server kept the whole file.
        closeControl();
        throw platform::Failure("Connection closed by the FTP server.");
    }
    return utf8_ ? *read.line : platform::utf8FromLatin1(*read.line);
}

void FtpClient::raiseWaitRanOut(const std::string& text) {
    waitRanOut_ = true;
    throw platform::Failure(text);
}

// QUIT and a glance for its reply: a server that does not take it or answer at once is left
// without waiting, so that no pump runs here, and so is one that has reset the connection (after
// a transfer given up): the connection is closed next in any case.
void FtpClient::sendQuit() {
    try {
        sendCommand("QUIT", kQuitReplyLimit);
        control_->readLine(wait_.deadlineAfter(kQuitReplyLimit));
    } catch (const platform::Failure&) {
    }
}

void FtpClient::closeControl() {
    if (control_)
        control_->close();
    control_.reset();
}

} // namespace vitrano::ftp
