#pragma once

#include <optional>
#include <string>

// The engine's configuration file ads.ini and the aliases of its [Databases] section.
namespace vitrano::store {

struct AdsAlias {
    std::string path;      // the folder (or data dictionary) exactly as written, before any ";"
    char tableType = '\0'; // 'N', 'C', 'A' or 'V' when the entry names one, else '\0'
};

// The ads.ini the engine uses: the one in the folder that the environment variable adsini_path
// names when that file exists; else the first found in the application's folder, the current
// folder and the folders of PATH; else "ads.ini" relative to the current folder.
std::string adsIniFile(const std::string& applicationFolder);

// The value of key in [section] of a profile file, as the system's profile reader gives it:
// section and key matched without regard to case, blanks and one pair of enclosing quotes
// removed, at most 2047 characters; none when the file, the section or the key is missing.
std::optional<std::string> profileString(const std::string& file, const std::string& section,
                                         const std::string& key);

// The alias entry of that name in the ads.ini the search finds; none while no entry names a
// folder.
std::optional<AdsAlias> resolveAdsAlias(const std::string& alias, const std::string& applicationFolder);

// The data folder of an alias path: the path itself, or the folder of the data dictionary when
// it names one (a path ending in ".add").
std::string adsDataFolder(const std::string& aliasPath);

} // namespace vitrano::store
