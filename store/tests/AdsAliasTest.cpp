// The VITRANO alias of ads.ini: the forms of its entry, the search for the file, and when it is
// read.
#include "StoreTableFixture.h"
#include "platform/Environment.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/SystemPaths.h"

#include <gtest/gtest.h>

namespace vitrano::testing {
namespace {

// Keeps the environment and the current folder that the search depends on, and restores them.
class SearchEnvironment {
public:
    // PATH and the current folder are saved before the test changes them. adsini_path is cleared,
    // so a value inherited from the outer environment cannot steer the search.
    SearchEnvironment()
        : path_(vitrano::platform::environmentVariable("PATH")), cwd_(std::filesystem::current_path()) {
        vitrano::platform::unsetEnvironmentVariable("adsini_path");
    }
    // adsini_path is left unset, not restored, while PATH and the current folder get back their
    // saved values.
    ~SearchEnvironment() {
        vitrano::platform::unsetEnvironmentVariable("adsini_path");
        vitrano::platform::setEnvironmentVariable("PATH", path_);
        std::filesystem::current_path(cwd_);
    }

private:
    std::string path_;
    std::filesystem::path cwd_;
};

// A [Databases] section holding the single given line.
std::string databases(const std::string& entry) {
    return "[Databases]\n" + entry + "\n";
}

struct AliasEntry {
    std::string name;
    std::string ini;
    std::string dataFolder;
};

// Each parameter writes its own ads.ini into the fixture's application folder and expects the
// folder that a table built afterwards reports.
class AliasEntryForms : public ::testing::TestWithParam<AliasEntry>, public StoreTableFixture {};

TEST_P(AliasEntryForms, GiveTheDataFolder) {
    writeText(applicationFolder() / "ads.ini", GetParam().ini);
    EXPECT_EQ(makeTable()->dataFolder(), GetParam().dataFolder);
}

// The cases show the rules: the part from ';' on is dropped, while case and trailing separators
// are kept. A .add entry in any case gives its folder, and a bare one gives "." plus the platform
// separator. Section and key match in any case; leading blanks are trimmed but a blank before ';'
// stays ("C:\Dados "). Quotes are removed, only the [Databases] section counts, and no usable
// entry gives "".
INSTANTIATE_TEST_SUITE_P(
    Store, AliasEntryForms,
    ::testing::Values(
        AliasEntry{"FolderAndTableType", databases("VITRANO=C:\\Vitrano\\Dados;A"), "C:\\Vitrano\\Dados"},
        AliasEntry{"TrailingBackslashKept", databases("VITRANO=C:\\Vitrano\\Dados\\;A"),
                   "C:\\Vitrano\\Dados\\"},
        AliasEntry{"TrailingSlashKept", databases("VITRANO=/srv/vitrano/Dados/;A"), "/srv/vitrano/Dados/"},
        AliasEntry{"NoTableType", databases("VITRANO=C:\\Vitrano\\Dados"), "C:\\Vitrano\\Dados"},
        AliasEntry{"CaseKeptAsWritten", databases("VITRANO=c:\\VITRANO\\dados;a"), "c:\\VITRANO\\dados"},
        AliasEntry{"DataDictionary", databases("VITRANO=D:\\Base\\Vitrano.add;D"), "D:\\Base"},
        AliasEntry{"DataDictionaryInCapitals", databases("VITRANO=D:\\Base\\VITRANO.ADD"), "D:\\Base"},
        AliasEntry{"DataDictionaryWithSlashes", databases("VITRANO=/srv/base\\x/vitrano.add"),
                   "/srv/base\\x"},
        AliasEntry{"DataDictionaryWithoutFolder", databases("VITRANO=vitrano.add"),
                   std::string(".") + platform::pathSeparator()},
        AliasEntry{"SectionAndKeyInAnyCase", "[databases]\r\n  vitrano = C:\\Dados ;A\r\n", "C:\\Dados "},
        AliasEntry{"QuotedValue", databases("VITRANO=\"C:\\Dados\""), "C:\\Dados"},
        AliasEntry{"OtherSectionsAndAliases",
                   "[SETTINGS]\nVITRANO=C:\\Errado\n[Databases]\nOUTRO=C:\\Outro\nVITRANO=C:\\Certo;A\n",
                   "C:\\Certo"},
        AliasEntry{"OnlyATableType", databases("VITRANO=;A"), ""},
        AliasEntry{"EmptyEntry", databases("VITRANO="), ""},
        AliasEntry{"NoEntry", databases("OUTRO=C:\\Outro"), ""},
        AliasEntry{"EntryInAnotherSection", "[Settings]\nVITRANO=C:\\Dados\n", ""}),
    [](const auto& info) { return info.param.name; });

// Each place holds an ads.ini naming a folder of its own; the first place of the search wins.
struct Search {
    std::string name;
    // The places that get an ads.ini, each naming "/from/<place>", so the winner can be read off
    // the data folder.
    std::vector<std::string> filesIn; // "env", "app", "cwd", "path"
    bool adsiniPathSet;
    std::string winner; // "" when none applies
};

class AdsIniSearch : public ::testing::TestWithParam<Search>, public StoreTableFixture {};

TEST_P(AdsIniSearch, TakesTheFirstThatApplies) {
    SearchEnvironment environment;
    // The fixture's own ads.ini is removed, so only the files this test writes can be found.
    std::filesystem::remove(applicationFolder() / "ads.ini");
    // Every place folder exists even when it holds no file, so the search also passes over
    // existing folders that lack ads.ini.
    for (const std::string place : {"env", "app", "cwd", "path", "elsewhere"})
        std::filesystem::create_directories(folder / place);
    for (const std::string& place : GetParam().filesIn)
        writeText(folder / place / "ads.ini", databases("VITRANO=/from/" + place));
    if (GetParam().adsiniPathSet)
        vitrano::platform::setEnvironmentVariable("adsini_path", vitrano::platform::utf8Path(folder / "env"));
    // PATH starts with a folder that does not exist, so the search has to move past it to reach
    // the real one.
    vitrano::platform::setEnvironmentVariable(
        "PATH", "/nowhere" + std::string(1, platform::pathListSeparator()) + (folder / "path").string());
    std::filesystem::current_path(folder / "cwd");

    // The constructor resolves the alias, so dataFolder answers without open().
    auto table = std::make_unique<store::AdsStoreTable>(clock, (folder / "app").string());
    EXPECT_EQ(table->dataFolder(), GetParam().winner.empty() ? "" : "/from/" + GetParam().winner);
}

// "AdsiniPathWithoutTheFile" points adsini_path at a folder with no ads.ini, and the search then
// falls through to the application folder.
INSTANTIATE_TEST_SUITE_P(
    Store, AdsIniSearch,
    ::testing::Values(Search{"AdsiniPathFirst", {"env", "app", "cwd", "path"}, true, "env"},
                      Search{"AdsiniPathWithoutTheFile", {"app", "cwd", "path"}, true, "app"},
                      Search{"ApplicationFolderBeforeCurrentFolder", {"app", "cwd", "path"}, false, "app"},
                      Search{"CurrentFolderBeforePath", {"cwd", "path"}, false, "cwd"},
                      Search{"PathFolders", {"path"}, false, "path"}, Search{"NoFileAnywhere", {}, true, ""}),
    [](const auto& info) { return info.param.name; });

class AliasResolution : public ::testing::Test, public StoreTableFixture {};

// The first open fails with the alias message and leaves the table closed. The alias is resolved
// again while it is invalid, so once ads.ini is rewritten the next open on the same object
// succeeds.
TEST_F(AliasResolution, MissingEntryAddedBeforeTheNextOpen) {
    writeStoreRecord("Loja", "1", "10/12/2026");
    writeText(applicationFolder() / "ads.ini", databases("OUTRO=/x"));
    auto table = makeTable();
    EXPECT_EQ(table->dataFolder(), "");
    try {
        table->open();
        FAIL() << "opened without an alias";
    } catch (const platform::Failure& failure) {
        EXPECT_STREQ(failure.what(), "TAdsConnection.AliasName is not valid");
    }
    EXPECT_FALSE(table->isOpen());

    writeText(applicationFolder() / "ads.ini", databases("VITRANO=" + dataFolder().string() + ";A"));
    table->open();
    EXPECT_EQ(table->dataFolder(), dataFolder().string());
    EXPECT_EQ(table->companyName(), "Loja");
}

// Once resolved, the alias is not read again for the life of the object, even across open(); only
// a newly built table sees the rewritten entry.
TEST_F(AliasResolution, ChangedEntryHasNoEffectUntilRestarted) {
    writeStoreRecord("Loja", "1", "10/12/2026");
    auto table = makeTable();
    writeText(applicationFolder() / "ads.ini", databases("VITRANO=/em/outro/lugar"));
    EXPECT_EQ(table->dataFolder(), dataFolder().string());
    table->open();
    EXPECT_EQ(table->companyName(), "Loja");
    EXPECT_EQ(makeTable()->dataFolder(), "/em/outro/lugar");
}

// Both a data folder with an extra '/' before ";A" and a path to a .ADD file lead to the same
// table.
TEST_F(AliasResolution, TablesOpenThroughADoubledSeparatorAndADataDictionary) {
    writeStoreRecord("Loja", "1", "10/12/2026");
    for (const std::string& entry :
         {dataFolder().string() + "/;A", (dataFolder() / "Vitrano.ADD").string()}) {
        writeText(applicationFolder() / "ads.ini", databases("VITRANO=" + entry));
        auto table = openTable();
        EXPECT_EQ(table->nextBackupDateText(), "10/12/2026") << entry;
    }
}

} // namespace
} // namespace vitrano::testing
