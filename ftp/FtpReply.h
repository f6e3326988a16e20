#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vitrano::ftp {

// The most a reply may hold, all its lines together: a server that goes on longer is refused.
inline constexpr std::size_t kFtpReplyMaxBytes = 65536;

// One reply on the FTP control connection, single- or multi-line (RFC 959).
struct FtpReply {
    int code = 0;
    std::vector<std::string> lines; // as received, the code lines included

    // The reply's class: 1 preliminary, 2 completed, 3 more wanted, 4 and 5 refused.
    int kind() const { return code / 100; }
    // The last line's text after the code.
    std::string text() const;
};

// Reads one reply through nextLine, which hands out the control connection's lines in turn.
// Raises platform::Failure when the first line carries no reply code, or when the reply grows
// beyond kFtpReplyMaxBytes.
FtpReply readFtpReply(const std::function<std::string()>& nextLine);

// The data port of a 227 reply: six numbers a1,a2,a3,a4,p1,p2 between parentheses, or else after
// the text's last blank; nullopt when they cannot be found or are out of range. The address
// numbers are checked and then ignored: the data connection goes to the control connection's
// peer, so that a server cannot send the archive to another host.
std::optional<int> passivePort(const std::string& replyText);

} // namespace vitrano::ftp
