/*
 * Finds the ads.ini the engine would use, reads profile values from it, and turns the [Databases]
 * alias entries into a path and a table type. profileText loads the whole file, drops a UTF-8
 * byte-order mark and converts it to UTF-8 when it is not valid UTF-8 already. profileString then
 * scans it line by line, tracking whether the current section matches. resolveAdsAlias splits an
 * entry at its first ';', and adsDataFolder reduces a data-dictionary path to its folder.
 */
#include "store/AdsIni.h"

#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/SystemPaths.h"
#include "platform/Text.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace vitrano::store {
namespace {

// Longer values are cut to this many characters.
constexpr std::size_t kProfileValueLimit = 2047;

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    // Also strips the '\r' of CRLF endings, since getline splits only at '\n'.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool isFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(platform::fsPath(path), error);
}

// The file's text as UTF-8: written by a Windows editor it is in the ANSI code page
// (Windows-1252), written on Linux or saved as UTF-8 it already is UTF-8.
std::string profileText(const std::string& file) {
    std::ifstream in(platform::fsPath(file), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.erase(0, 3);
    // Plain ASCII is valid UTF-8 and passes unchanged.
    return platform::isValidUtf8(bytes) ? bytes : platform::utf8FromWindows1252(bytes);
}

} // namespace

std::string adsIniFile(const std::string& applicationFolder) {
    const std::string name = "ads.ini";
    if (const std::string folder = platform::environmentVariable("adsini_path"); !folder.empty()) {
        if (const std::string file = platform::joinPath(folder, name); isFile(file))
            return file;
    }
    // When the search finds nothing, the bare name is returned and resolves against the current
    // folder.
    return platform::searchFile(name, applicationFolder).value_or(name);
}

std::optional<std::string> profileString(const std::string& file, const std::string& section,
                                         const std::string& key) {
    std::istringstream in(profileText(file));
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
        line = trimmed(line);
        // A header with no ']' counts as no match, so keys below it are skipped until the next
        // header. A repeated section name resumes matching.
        if (line.starts_with('[')) {
            const std::size_t close = line.find(']');
            inSection = close != std::string::npos &&
                        platform::equalsIgnoringAsciiCase(trimmed(line.substr(1, close - 1)), section);
            continue;
        }
        const std::size_t equals = line.find('=');
        // Lines starting with ';' are comments. The first matching key wins; later duplicates are
        // never reached.
        if (!inSection || line.starts_with(';') || equals == std::string::npos ||
            !platform::equalsIgnoringAsciiCase(trimmed(line.substr(0, equals)), key))
            continue;
        std::string value = trimmed(line.substr(equals + 1));
        // Quotes are removed only when both ends carry the same quote character: 'a' gives a,
        // while "a' is kept as written.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value.substr(0, kProfileValueLimit);
    }
    return std::nullopt;
}

std::optional<AdsAlias> resolveAdsAlias(const std::string& alias, const std::string& applicationFolder) {
    const std::optional<std::string> value = profileString(adsIniFile(applicationFolder), "Databases", alias);
    if (!value)
        return std::nullopt;
    AdsAlias entry{*value};
    // For "x;c" the path is "x" and the type is 'C' after uppercasing. A letter outside N, C, A
    // and V leaves '\0', and with no ';' the whole value is the path.
    if (const std::size_t semicolon = value->find(';'); semicolon != std::string::npos) {
        entry.path = value->substr(0, semicolon);
        const char letter =
            semicolon + 1 < value->size() ? platform::asciiUpper(value->substr(semicolon + 1, 1))[0] : '\0';
        if (std::string_view("NCAV").find(letter) != std::string_view::npos && letter != '\0')
            entry.tableType = letter;
    }
    // An empty value, or one starting with ';', names no folder and gives none.
    if (entry.path.empty())
        return std::nullopt;
    return entry;
}

std::string adsDataFolder(const std::string& aliasPath) {
    if (aliasPath.size() < 4 ||
        !platform::equalsIgnoringAsciiCase(aliasPath.substr(aliasPath.size() - 4), ".add"))
        return aliasPath;
    // '/' is tried before '\\', so in "a\\b/c\\d.add" the folder is "a\\b".
    for (const char separator : {'/', '\\'})
        if (const std::size_t last = aliasPath.rfind(separator); last != std::string::npos)
            return aliasPath.substr(0, last);
    // A dictionary name with no folder part maps to the current folder.
    return std::string(".") + platform::pathSeparator();
}

} // namespace vitrano::store
