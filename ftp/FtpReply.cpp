/*
 * Parses replies on the FTP control connection and reads the data port out of a passive-mode
 * reply. readFtpReply pulls lines through the caller's callback and takes the three-digit code
 * from the first one. A first line of the form "ddd-" opens a multi-line reply, and lines are read
 * until one starts with the same code followed by a blank or by nothing. passivePort cuts six
 * comma-separated numbers out of the reply text, checks each with byteValue, and builds the port
 * from the last two.
 */
#include "ftp/FtpReply.h"

#include "platform/Failure.h"

#include <charconv>
#include <string_view>

namespace vitrano::ftp {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The code of a line that starts a reply ("213 5", "211-Features", "200"), or 0.
int replyCode(const std::string& line) {
    if (line.size() < 3 || !isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2]))
        return 0;
    // A fourth character other than a blank or a dash means the digits begin a longer word, so
    // "2000 ok" gives 0.
    if (line.size() > 3 && line[3] != ' ' && line[3] != '-')
        return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

bool endsMultiLineReply(const std::string& line, const std::string& code) {
    // A line with the same code but a dash, as in "211-more", does not end the reply.
    return line.compare(0, 3, code) == 0 && (line.size() == 3 || line[3] == ' ');
}

std::optional<int> byteValue(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    int value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The rejection covers empty text, signs, trailing letters and values above 255, so " 12 "
    // gives 12 and "12a" gives nullopt.
    if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 255)
        return std::nullopt;
    return value;
}

} // namespace

std::string FtpReply::text() const {
    if (lines.empty())
        return {};
    const std::string& last = lines.back();
    // "213 5" gives "5", while "200" and "200 " give an empty string.
    return last.size() > 4 ? last.substr(4) : std::string();
}

FtpReply readFtpReply(const std::function<std::string()>& nextLine) {
    FtpReply reply;
    std::size_t bytes = 0;
    const auto addLine = [&] {
        reply.lines.push_back(nextLine());
        // Two bytes are counted for each line's ending, so the cap applies to what came over the
        // connection.
        bytes += reply.lines.back().size() + 2;
        if (bytes > kFtpReplyMaxBytes)
            throw platform::Failure("The FTP server's reply is longer than 64 KiB.");
    };
    addLine();
    // This is a copy because later push_backs may reallocate lines.
    const std::string first = reply.lines.front();
    reply.code = replyCode(first);
    if (reply.code == 0)
        throw platform::Failure("Invalid reply from the FTP server: \"" + first + "\"");
    if (first.size() > 3 && first[3] == '-') {
        const std::string code = first.substr(0, 3);
        do
            addLine();
        while (!endsMultiLineReply(reply.lines.back(), code));
    }
    return reply;
}

std::optional<int> passivePort(const std::string& replyText) {
    std::string_view numbers = replyText;
    // For "227 Entering Passive Mode (10,0,0,5,19,137)", only "10,0,0,5,19,137" is kept.
    if (const auto open = numbers.find('('); open != std::string_view::npos) {
        const auto close = numbers.find(')', open);
        if (close == std::string_view::npos)
            return std::nullopt;
        numbers = numbers.substr(open + 1, close - open - 1);
    } else if (const auto blank = numbers.rfind(' '); blank != std::string_view::npos) {
        numbers = numbers.substr(blank + 1);
    }

    int values[6];
    for (int i = 0; i < 6; ++i) {
        // The sixth number runs to the end of the text, so anything trailing after it makes
        // byteValue fail.
        const auto comma = i < 5 ? numbers.find(',') : numbers.size();
        if (comma == std::string_view::npos)
            return std::nullopt;
        const auto value = byteValue(numbers.substr(0, comma));
        if (!value)
            return std::nullopt;
        values[i] = *value;
        numbers.remove_prefix(i < 5 ? comma + 1 : comma);
    }
    // For 19 and 137, this gives 19*256+137 = 5001.
    const int port = values[4] * 256 + values[5];
    if (port == 0)
        return std::nullopt;
    return port;
}

} // namespace vitrano::ftp
