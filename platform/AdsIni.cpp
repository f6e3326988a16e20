/*
 * Finds the Advantage Database Server ads.ini file and reads its entries. adsIniFile picks the
 * file, profileString reads one key of one section, and resolveAdsAlias combines them to turn an
 * alias from the [Databases] section into a path and an optional table type. adsDataFolder then
 * turns that path into a data folder.
 */
#include "platform/AdsIni.h"

#include "platform/Installation.h"
#include "platform/Text.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace vitrano::platform {
namespace {

// Values longer than this many characters are cut to it.
constexpr std::size_t kProfileValueLimit = 2047;

std::string trimmed(const std::string& text) {
    // '\r' is trimmed as well, so lines of a file with CRLF line ends compare like any other.
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool isFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::vector<std::string> pathFolders() {
    std::vector<std::string> folders;
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    // The loop runs while start <= size, so that the last entry after the final ':' is also taken.
    // Empty entries, as in "a::b:", are skipped.
    for (std::size_t start = 0; start <= rest.size();) {
        const std::size_t end = std::min(rest.find(':', start), rest.size());
        if (end > start)
            folders.push_back(rest.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

} // namespace

std::string adsIniFile(const std::string& applicationFolder) {
    const std::string name = "ads.ini";
    // A folder in adsini_path wins over every other place, but only when ads.ini really is a file
    // there. Otherwise the search goes on.
    if (const char* folder = std::getenv("adsini_path"); folder && *folder) {
        if (const std::string file = joinPath(folder, name); isFile(file))
            return file;
    }
    std::vector<std::string> search = {applicationFolder, "."};
    for (std::string& folder : pathFolders())
        search.push_back(std::move(folder));
    // Looks in the application folder, then the working folder, then each PATH folder in order;
    // the first existing file wins.
    for (const std::string& folder : search)
        if (!folder.empty() && isFile(joinPath(folder, name)))
            return joinPath(folder, name);
    // When no ads.ini is found anywhere, the bare name is returned, so that opening it is relative
    // to the working folder.
    return name;
}

std::optional<std::string> profileString(const std::string& file, const std::string& section,
                                         const std::string& key) {
    // A file that cannot be opened reads no lines and gives no value.
    std::ifstream in(file);
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
        line = trimmed(line);
        if (line.starts_with('[')) {
            const std::size_t close = line.find(']');
            // A header without ']' leaves every line until the next header outside any section.
            inSection = close != std::string::npos &&
                        equalsIgnoringAsciiCase(trimmed(line.substr(1, close - 1)), section);
            continue;
        }
        const std::size_t equals = line.find('=');
        // Lines starting with ';' are comments. Section and key names match in any ASCII case, and
        // the first match in the file wins.
        if (!inSection || line.starts_with(';') || equals == std::string::npos ||
            !equalsIgnoringAsciiCase(trimmed(line.substr(0, equals)), key))
            continue;
        std::string value = trimmed(line.substr(equals + 1));
        // Only a pair of matching quotes is removed, so "x' keeps both of its quote marks.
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
    // For "dados\crm.add;c", the path is "dados\crm.add" and the table type is 'C'. A letter
    // outside N, C, A and V leaves the table type as built.
    if (const std::size_t semicolon = value->find(';'); semicolon != std::string::npos) {
        entry.path = value->substr(0, semicolon);
        const char letter =
            semicolon + 1 < value->size() ? asciiUpper(value->substr(semicolon + 1, 1))[0] : '\0';
        if (std::string_view("NCAV").find(letter) != std::string_view::npos && letter != '\0')
            entry.tableType = letter;
    }
    // A value such as ";A" gives an empty path and no alias.
    if (entry.path.empty())
        return std::nullopt;
    return entry;
}

std::string adsDataFolder(const std::string& aliasPath) {
    // A path not ending in ".add" (in any case) is taken to be the data folder itself.
    if (aliasPath.size() < 4 || !equalsIgnoringAsciiCase(aliasPath.substr(aliasPath.size() - 4), ".add"))
        return aliasPath;
    // Searches for the last '/' first, and for the last '\' only when there is no '/'. For
    // "dados\crm.add" this gives "dados".
    for (const char separator : {'/', '\\'})
        if (const std::size_t last = aliasPath.rfind(separator); last != std::string::npos)
            return aliasPath.substr(0, last);
    return std::string(".") + pathSeparator();
}

} // namespace vitrano::platform
