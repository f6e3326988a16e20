// A shop's backup fetched from the hosting server and restored, and the morning's report of which
// shops' backups are late: against the private Firebird server's CRM and a local FTP server.
#include "crm/ShopFolders.h"
#include "crm/tests/CrmTestDatabase.h"
#include "ftp/tests/LocalFtpServer.h"
#include "platform/Environment.h"
#include "restore/BackupStatus.h"
#include "restore/CommandLine.h"
#include "restore/Messages.h"
#include "restore/RestoreTarget.h"
#include "restore/ShopDownload.h"
#include "restore/tests/ShopBackup.h"

#include <algorithm>
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace vitrano::testing {
namespace {

namespace restore = vitrano::restore;
using platform::Date;
using platform::utf8Path;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A port that was free a moment ago: nothing listens there.
int unusedPort() {
    // Binding to port zero on loopback lets the system pick a free port, which getsockname reads
    // back; once the socket is closed nothing listens there, so a connection to it is refused.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socket);
    // sin_port is in network byte order; ntohs gives the number the settings and messages use.
    return ntohs(address.sin_port);
}

// The shops the tests tell apart: one with backups, one with only an old one, one whose folder
// holds no backup, one whose folder the server lacks, and one without a settings row.
constexpr char kMercado[] = "12.345.678/0001-90";
constexpr char kPadaria[] = "98.765.432/0001-10";
constexpr char kFarmacia[] = "11.222.333/0001-44";
constexpr char kSumida[] = "55.666.777/0001-88";
constexpr char kSemPasta[] = "22.333.444/0001-55";

// The CRM's tables, with columns the tools do not read around those they do, and its shops:
// (code, tax id, caminhobkp, or none for a customer without a settings row).
std::string crmTables(const std::vector<std::tuple<int, std::string, std::optional<std::string>>>& shops) {
    // RECREATE replaces any tables left by an earlier script, so the CRM holds only the rows
    // below; the tables are committed before the rows go in.
    std::string sql =
        "RECREATE TABLE cadclientesapp (codapp INTEGER, codcliente INTEGER, caminhobkp VARCHAR(60));\n"
        "RECREATE TABLE cadclientes (codcliente INTEGER, nome VARCHAR(60), cpfcnpj VARCHAR(20));\n"
        "COMMIT;\n";
    // Each shop's code serves as both codapp and codcliente; an absent folder adds no
    // cadclientesapp row, while an empty one adds a row with an empty caminhobkp.
    for (const auto& [code, taxId, folder] : shops) {
        const std::string number = std::to_string(code);
        sql +=
            "INSERT INTO cadclientes VALUES (" + number + ", 'Cliente " + number + "', '" + taxId + "');\n";
        if (folder)
            sql += "INSERT INTO cadclientesapp VALUES (" + number + ", " + number + ", '" + *folder + "');\n";
    }
    return sql;
}

// Shops of every kind the report tells apart, in the CRM's order.
const std::vector<std::tuple<int, std::string, std::optional<std::string>>> kShops = {
    {1, kMercado, "lojas/mercado"},   {2, kPadaria, "lojas/padaria"},
    {3, kFarmacia, "lojas/farmácia"}, {4, kSumida, "lojas/sumida"}, // no such folder on the server
    {5, kSemPasta, std::nullopt},                                   // no settings row
    {6, kMercado, "lojas/outra"},  // the same tax id again: the first row counts, as for the agent
    {7, "33.444.555/0001-66", ""}, // no folder: not backed up to the server at all
};

class HostingRestore : public ShopBackup {
protected:
    void SetUp() override {
        // Without a Firebird server the test is skipped before any folder or database is made.
        if (const std::string missing = missingFirebirdServer(); !missing.empty())
            GTEST_SKIP() << missing;
        crm.emplace(crmTables(kShops));
        // Only four folders exist on the server: lojas/farmácia stays empty and lojas/sumida is
        // never made, so listing it fails.
        for (const char* folder : {"lojas/mercado", "lojas/padaria", "lojas/farmácia", "lojas/outra"})
            std::filesystem::create_directories(home / platform::fsPath(folder));
        std::filesystem::create_directory(parent);
        // The day's backup as the agent writes it, an older one with one table only, an upload under
        // way and a file of another form, and other shops' backups.
        std::filesystem::copy_file(backupOf({"Clientes.ADT"}, {}),
                                   home / "lojas" / "mercado" / "BACKUP_Vitrano_08122026_Mercado.zip");
        std::filesystem::remove_all(staging); // the day's run starts from a clean staging folder
        std::filesystem::create_directory(staging);
        // The day's backup is built after staging is cleared, so it holds the whole shop folder;
        // its name is what fetching the newest must return.
        const std::filesystem::path today = backup();
        todaysName = utf8Path(today.filename());
        std::filesystem::copy_file(today, home / "lojas" / "mercado" / today.filename());
        // A name ending in .parcial and a text file sit beside the backups; the newest fetched is
        // still today's archive, so neither is taken for one.
        writeFile(home / "lojas" / "mercado" / "BACKUP_Vitrano_11122026_Mercado.zip.parcial", "parte");
        writeFile(home / "lojas" / "mercado" / "leia-me.txt", "texto");
        // Padaria's and the other folder's backups are a few bytes of text, never valid zips; the
        // status report reads only their names and sizes.
        writeFile(home / "lojas" / "padaria" / "BACKUP_Vitrano_01122026_Padaria.zip", "padaria");
        writeFile(home / "lojas" / "outra" / "BACKUP_Vitrano_11122026_Outra.zip", "outra");
        // The FTP server starts over the hosting folder once every file is in place.
        server.emplace(home);
    }

    // CRM settings, FTP address, and the shop folder as the data folder in use, which a restore
    // target may not be.
    restore::DownloadSources sources() const {
        return {crm->settings(), server->address(), {utf8Path(data)}};
    }

    // The restore of the request, with what it told.
    restore::DownloadedBackup fetch(const std::string& taxId, const std::filesystem::path& folder,
                                    std::optional<Date> date = std::nullopt) {
        // Both progress outputs go to the same stream, so a test searches one text for any step.
        return restore::downloadAndRestore({taxId, utf8Path(folder), date}, sources(), steps, steps, false);
    }

    // Returns "no refusal" when the fetch succeeds, so the substring match fails and shows it.
    std::string refusalOf(const std::string& taxId, const std::filesystem::path& folder,
                          std::optional<Date> date = std::nullopt) {
        try {
            fetch(taxId, folder, date);
        } catch (const restore::Refusal& refusal) {
            return restore::refusalMessage(refusal);
        }
        return "no refusal";
    }

    // What the support staff read of the failure or refusal the action ends with.
    static std::string messageOf(const std::function<void()>& action) {
        // A Refusal and a Failure both end as the text staff read; any other exception passes
        // through, and "nothing" means the action succeeded.
        try {
            action();
        } catch (const restore::Refusal& refusal) {
            return restore::refusalMessage(refusal);
        } catch (const platform::Failure& failure) {
            return restore::failureMessage(failure);
        }
        return "nothing";
    }

    // Optional so that SetUp can skip before any database exists and a test can build a new CRM in
    // its place.
    std::optional<CrmTestDatabase> crm;
    std::filesystem::path home = root / "hosting", parent = root / "Restauros";
    // Optional so that a test can reset it and leave the hosting server out of reach.
    std::optional<LocalFtpServer> server;
    std::string todaysName;
    std::ostringstream steps;
};

TEST_F(HostingRestore, TheShopsNewestBackupOrThatOfTheDateAskedIsFetchedAndRestored) {
    // No date asked: the newest backup in the shop's folder, restored whole and named in the steps
    // with its server path.
    const restore::DownloadedBackup newest = fetch(kMercado, parent / "Mercado");
    EXPECT_EQ(newest.name, todaysName);
    EXPECT_TRUE(newest.faults.empty());
    EXPECT_EQ(contentsOf(parent / "Mercado"), contentsOf(data));
    EXPECT_THAT(steps.str(), HasSubstr("Baixando /lojas/mercado/" + todaysName + "\n"));

    // Asked by date, the older single-table backup is fetched instead, and only that table is
    // restored.
    const restore::DownloadedBackup older = fetch(kMercado, parent / "Antigo", Date::fromYmd(2026, 12, 8));
    EXPECT_EQ(older.name, "BACKUP_Vitrano_08122026_Mercado.zip");
    EXPECT_EQ(contentsOf(parent / "Antigo"),
              (std::map<std::string, std::string>{{"Clientes.ADT", readFile(data / "Clientes.ADT")}}));
    // Nothing of the downloads is left beside the folders.
    std::vector<std::string> besides;
    for (const auto& entry : std::filesystem::directory_iterator(parent))
        besides.push_back(utf8Path(entry.path().filename()));
    EXPECT_THAT(besides, ::testing::UnorderedElementsAre("Mercado", "Antigo"));
}

// A CNPJ as it is usually copied, digits only, or with other punctuation, finds the shop as the CRM
// holds it.
TEST_F(HostingRestore, FindsTheShopByTheDigitsOfItsCnpj) {
    for (const std::string typed : {"12345678000190", "12.345.678/000190", " 12 345 678 0001 90 "}) {
        // Each spelling gets a folder named by its length (14, 17 and 20 characters), so each
        // restore has an empty target of its own.
        const std::filesystem::path folder = parent / ("Mercado" + std::to_string(typed.size()));
        const restore::DownloadedBackup backup = fetch(typed, folder);
        EXPECT_EQ(backup.name, todaysName) << typed;
        EXPECT_EQ(contentsOf(folder), contentsOf(data)) << typed;
    }
}

TEST_F(HostingRestore, RefusalsSayWhyAndChangeNothing) {
    // A folder already holding a file, into which restoring is refused.
    std::filesystem::create_directory(parent / "Ocupada");
    writeFile(parent / "Ocupada" / "a.txt", "a");
    const struct {
        std::string taxId;
        std::filesystem::path folder;
        std::optional<Date> date;
        std::string refusal;
    } cases[] = {
        {"00.000.000/0000-00",
         parent / "Nova",
         {},
         "O CRM não tem pasta no servidor cadastrada para o CNPJ 00.000.000/0000-00"},
        {kSemPasta,
         parent / "Nova",
         {},
         "O CRM não tem pasta no servidor cadastrada para o CNPJ " + std::string(kSemPasta)},
        {kFarmacia, parent / "Nova", {}, "A pasta /lojas/farmácia da loja no servidor não tem nenhum backup"},
        {kSumida,
         parent / "Nova",
         {},
         "O servidor de backup não lista a pasta /lojas/sumida da loja: confira a pasta cadastrada no CRM "
         "(caminhobkp).\nDetalhe: No such file or directory"},
        {kMercado, parent / "Nova", Date::fromYmd(2026, 12, 9),
         "Não há backup de 09/12/2026 em /lojas/mercado; os mais novos são de 10/12/2026, 08/12/2026"},
        {kMercado, parent / "Ocupada", {}, "não está vazia"},
        {kMercado, data, {}, "é a pasta de dados em uso pelo Vitrano"},
    };
    // A snapshot of everything under root, so that no refusal may create, change or remove
    // anything, the target folder included.
    const auto before = contentsOf(root);
    for (const auto& c : cases)
        EXPECT_THAT(refusalOf(c.taxId, c.folder, c.date), HasSubstr(c.refusal)) << utf8Path(c.folder);
    // The dated refusal's list of the newest backups skips the .parcial upload and the text file
    // in the same folder.
    EXPECT_EQ(contentsOf(root), before);
}

TEST_F(HostingRestore, ADamagedOrShortDownloadRestoresNothing) {
    std::string damaged = readFile(home / "lojas" / "mercado" / todaysName);
    // Flipping a byte 2000 bytes into DADOS.zip's data, saved under a later date, makes the
    // damaged copy the newest one.
    damaged[entryDataOffset(damaged, "DADOS.zip") + 2000] ^= 0x55;
    writeFile(home / "lojas" / "mercado" / "BACKUP_Vitrano_12122026_Mercado.zip", damaged);

    // Damage is returned as faults rather than thrown, with the archive's name, and nothing is
    // left in the restore folder.
    const restore::DownloadedBackup backup = fetch(kMercado, parent / "Mercado");
    EXPECT_EQ(backup.name, "BACKUP_Vitrano_12122026_Mercado.zip");
    EXPECT_FALSE(backup.faults.empty());
    EXPECT_TRUE(std::filesystem::is_empty(parent));

    // The normal server goes first, so only the short-download server serves the hosting folder.
    server.reset();
    LocalFtpServer shortServer(home, {.shortDownloads = 1000});
    EXPECT_THAT(messageOf([&] {
                    // Sources without a data folder, as this request needs none; the download
                    // stops after 1000 bytes and the message gives that count.
                    restore::downloadAndRestore(
                        {kMercado, utf8Path(parent / "Mercado"), Date::fromYmd(2026, 12, 10)},
                        {crm->settings(), shortServer.address(), {}}, steps, steps, false);
                }),
                HasSubstr("O download de " + todaysName + " foi interrompido depois de 1000 bytes de "));
    // A download cut short leaves no target folder.
    EXPECT_FALSE(std::filesystem::exists(parent / "Mercado"));
}

// A download cut short stays beside the folder, hidden; the next download of that archive sends only
// the rest, and the restore leaves nothing beside the folder.
TEST_F(HostingRestore, ADownloadCutShortIsContinuedByTheNextOne) {
    // The whole archive, so the kept part can be compared with its first 1000 bytes.
    const std::string whole = readFile(home / "lojas" / "mercado" / todaysName);
    server.reset();
    {
        // Scoped so that the short-download server stops before the normal one is started.
        LocalFtpServer shortServer(home, {.shortDownloads = 1000});
        EXPECT_THAT(messageOf([&] {
                        restore::downloadAndRestore({kMercado, utf8Path(parent / "Mercado"), std::nullopt},
                                                    {crm->settings(), shortServer.address(), {}}, steps, steps,
                                                    false);
                    }),
                    HasSubstr("repita o comando: o download continua de onde parou"));
    }
    // The part already downloaded is kept beside the target, hidden by its leading dot, under the
    // target's name and the archive's.
    const auto partial = parent / (".Mercado.baixando." + todaysName);
    EXPECT_TRUE(readFile(partial) == whole.substr(0, 1000));

    // A normal server again; the next fetch continues from the kept part and restores the archive
    // whole.
    server.emplace(home);
    const restore::DownloadedBackup backup = fetch(kMercado, parent / "Mercado");
    EXPECT_EQ(backup.name, todaysName);
    EXPECT_TRUE(backup.faults.empty());
    std::vector<std::string> beside;
    for (const auto& entry : std::filesystem::directory_iterator(parent))
        beside.push_back(utf8Path(entry.path().filename()));
    // Once restored, the hidden part is gone and only the target folder remains.
    EXPECT_THAT(beside, ::testing::ElementsAre("Mercado"));
}

// Ctrl+C during the download or the restore: the work stops at the next checkpoint and nothing of it
// stays beside the folder.
TEST_F(HostingRestore, AnInterruptionLeavesNothingBehind) {
    // A type of the test's own; EXPECT_THROW checks that it leaves downloadAndRestore as a Stop.
    struct Stop {};
    // True once a hidden ".Mercado.<kind>" entry exists that is a folder, or a file with bytes in
    // it, so the stop comes after that work has begun rather than at the first checkpoint.
    const auto begun = [this](const std::string& kind) {
        for (const auto& entry : std::filesystem::directory_iterator(parent))
            if (utf8Path(entry.path().filename()).starts_with(".Mercado." + kind))
                return !entry.is_regular_file() || entry.file_size() > 0;
        return false;
    };
    // "baixando" stops during the download, "restaurando" during the restore.
    for (const std::string kind : {"baixando", "restaurando"}) {
        restore::DownloadSources stopping = sources();
        // Called by downloadAndRestore at its checkpoints; it throws only once the work of this
        // kind has begun.
        stopping.checkpoint = [&] {
            if (begun(kind))
                throw Stop();
        };
        EXPECT_THROW(restore::downloadAndRestore({kMercado, utf8Path(parent / "Mercado"), std::nullopt},
                                                 stopping, steps, steps, false),
                     Stop)
            << kind;
        // Whichever work was stopped, nothing of it stays in the restore folder.
        EXPECT_TRUE(std::filesystem::is_empty(parent)) << kind;
    }
}

TEST_F(HostingRestore, ServersOutOfReachAreNamed) {
    // The CRM is pointed at a port where nothing listens; its message gives that address.
    const int closed = unusedPort();
    crm::CrmSettings crmOutOfReach = crm->settings();
    crmOutOfReach.port = closed;
    EXPECT_THAT(messageOf([&] {
                    restore::downloadAndRestore({kMercado, utf8Path(parent / "Mercado"), std::nullopt},
                                                {crmOutOfReach, server->address(), {}}, steps, steps, false);
                }),
                HasSubstr("Não foi possível consultar o CRM da Vitrano (127.0.0.1:" + std::to_string(closed) +
                          "). Verifique a conexão com a internet e tente de novo.\nDetalhe: "));
    // Then the FTP server is given that same port; the system's reply stays after "Resposta:" as
    // it was said.
    EXPECT_THAT(messageOf([&] {
                    restore::downloadAndRestore({kMercado, utf8Path(parent / "Mercado"), std::nullopt},
                                                {crm->settings(), {"127.0.0.1", closed}, {}}, steps, steps,
                                                false);
                }),
                HasSubstr("Sem conexão com o servidor de backup (127.0.0.1:" + std::to_string(closed) +
                          "). Verifique a conexão com a internet e tente de novo.\nResposta: Connection refused"));
    // Neither failure creates the target folder.
    EXPECT_TRUE(std::filesystem::is_empty(parent));
}

TEST_F(HostingRestore, TheReportListsLateShopsFirstWithEachOnesNewestBackup) {
    // The listing leaves out shop 5 (no settings row), shop 6 (its tax id already taken by shop 1)
    // and shop 7 (empty folder), keeping the CRM's order for the rest.
    const std::vector<crm::ShopFolder> shops = crm::shopFolders(crm->settings());
    std::vector<std::string> listed;
    for (const crm::ShopFolder& shop : shops)
        listed.push_back(shop.taxId + " " + shop.customer + " " + shop.name + " " + shop.folder);
    EXPECT_THAT(listed, ElementsAre(std::string(kMercado) + " 1 Cliente 1 lojas/mercado",
                                    std::string(kPadaria) + " 2 Cliente 2 lojas/padaria",
                                    std::string(kFarmacia) + " 3 Cliente 3 lojas/farmácia",
                                    std::string(kSumida) + " 4 Cliente 4 lojas/sumida"));

    restore::HostingServer hosting(server->address());
    const Date today = Date::fromYmd(2026, 12, 12);
    // A shop is late when it has no backup in the two days before today or later; the result puts
    // late shops first.
    const auto statuses = restore::backupStatus(shops, hosting, today, 2);
    std::vector<std::string> order;
    for (const auto& status : statuses)
        order.push_back(std::string(status.late ? "late " : "on time ") + status.shop.folder + " " +
                        (status.newest ? status.newest->date.text() : "none"));
    // Shops with no backup come before the one with an old backup, and the shop on time comes
    // last.
    EXPECT_THAT(order, ElementsAre("late lojas/farmácia none", "late lojas/sumida none",
                                   "late lojas/padaria 01/12/2026", "on time lojas/mercado 10/12/2026"));
    // The last status is the shop on time; its size is that of the newest archive on the server.
    EXPECT_EQ(statuses.back().size,
              static_cast<std::int64_t>(std::filesystem::file_size(home / "lojas" / "mercado" / todaysName)));
    // The second status belongs to the shop whose folder the server lacks; the server's own reason
    // is kept.
    EXPECT_THAT(statuses[1].unreadable, HasSubstr("No such file or directory"));

    std::ostringstream report;
    restore::printBackupStatus(statuses, today, 2, report);
    EXPECT_THAT(
        report.str(),
        HasSubstr("Backups no servidor em 12/12/2026 (em atraso: sem backup de 10/12/2026 em diante)\n"));
    EXPECT_THAT(report.str(),
                HasSubstr("ATRASADA  " + std::string(kFarmacia) + "  Cliente 3  lojas/farmácia  nenhum backup\n"));
    // A seven-byte backup shows as 0,0 MB, with a decimal comma; the folder column is padded to
    // one width.
    EXPECT_THAT(report.str(),
                HasSubstr("ATRASADA  " + std::string(kPadaria) +
                          "  Cliente 2  lojas/padaria   01/12/2026  0,0 MB  BACKUP_Vitrano_01122026_Padaria.zip\n"));
    EXPECT_THAT(report.str(),
                HasSubstr("em dia    " + std::string(kMercado) + "  Cliente 1  lojas/mercado   10/12/2026  "));
    // Four shops listed, three of them late.
    EXPECT_THAT(report.str(), HasSubstr("\n4 lojas, 3 em atraso.\n"));

    // One day later the shop's backup of the 10th is one day too old.
    const auto nextDay = restore::backupStatus(shops, hosting, today.addDays(1), 2);
    // A day later the shop's newest backup falls outside the window, so every shop is late.
    EXPECT_TRUE(std::all_of(nextDay.begin(), nextDay.end(), [](const auto& status) { return status.late; }));
}

// The shop's name as the CRM holds it, accents and all; a CRM without the name column still lists its
// shops, without names.
TEST_F(HostingRestore, TheShopsNameComesFromTheCrmWhenItHasOne) {
    // One settings row; the customers table is given with and without the name column.
    const std::string settings =
        "RECREATE TABLE cadclientesapp (codapp INTEGER, codcliente INTEGER, caminhobkp VARCHAR(60));\n"
        "INSERT INTO cadclientesapp VALUES (1, 1, 'lojas/padaria');\n";
    const struct {
        std::string customers;
        std::string expected;
    } cases[] = {
        {"RECREATE TABLE cadclientes (codcliente INTEGER, nome VARCHAR(60), cpfcnpj VARCHAR(20));\n"
         "INSERT INTO cadclientes VALUES (1, 'Padaria São João', '" + std::string(kPadaria) + "');\n",
         std::string(kPadaria) + " [Padaria São João] lojas/padaria"},
        {"RECREATE TABLE cadclientes (codcliente INTEGER, cpfcnpj VARCHAR(20));\n"
         "INSERT INTO cadclientes VALUES (1, '" + std::string(kPadaria) + "');\n",
         std::string(kPadaria) + " [] lojas/padaria"},
    };
    for (const auto& c : cases) {
        // The CRM is rebuilt for each case, customers first, then settings, then the commit.
        crm.emplace(c.customers + settings + "COMMIT;\n");
        std::vector<std::string> listed;
        for (const crm::ShopFolder& shop : crm::shopFolders(crm->settings()))
            listed.push_back(shop.taxId + " [" + shop.name + "] " + shop.folder);
        EXPECT_THAT(listed, ElementsAre(c.expected));
    }
}

// Two customers whose CNPJs have the same digits, written differently: the one typed exactly is taken
// and the other named; typed as neither, both are named and nothing is chosen.
TEST_F(HostingRestore, CnpjsThatDifferOnlyInPunctuationAreNamedNeverChosenSilently) {
    // An eighth customer with the same digits as the first, unpunctuated; the first already holds
    // that tax id exactly.
    auto shops = kShops;
    shops.emplace_back(8, "12345678000190", "lojas/outra");
    crm.emplace(crmTables(shops));

    // Typed exactly as the first, that customer is used and the other is only named in the steps.
    const restore::DownloadedBackup exact = fetch(kMercado, parent / "Mercado");
    EXPECT_EQ(exact.name, todaysName);
    EXPECT_THAT(steps.str(), HasSubstr("O CRM tem também outro cliente com esse CNPJ escrito de outra forma (" +
                                       std::string(kMercado) + ", 12345678000190); usado o de " + kMercado));

    // Typed as neither, both are named and the restore is refused before its folder is made.
    EXPECT_THAT(refusalOf("12.345.678/000190", parent / "Outra"),
                HasSubstr("O CRM tem mais de um cliente com o CNPJ 12.345.678/000190, escrito de formas diferentes (" +
                          std::string(kMercado) + ", 12345678000190); repita o comando com o CNPJ escrito como o "
                          "da loja no CRM"));
    EXPECT_FALSE(std::filesystem::exists(parent / "Outra"));
}

// The program as support staff run it: the installed CRM database and the hosting server (here the
// test switches point both at the local servers), its exit codes.
class HostingCommandLine : public HostingRestore {
protected:
    void SetUp() override {
        // The base SetUp may have skipped; the rest needs its CRM and server.
        HostingRestore::SetUp();
        if (IsSkipped())
            return;
        // The installed agent's CRM database name, which the test server maps to its shared "crm".
        try {
            // Queries the database under the installed agent's name; when that throws, the
            // database is created.
            runIsql("SELECT 1 FROM RDB$DATABASE;", "crm");
        } catch (const std::runtime_error&) {
            runIsql("CREATE DATABASE '127.0.0.1:crm' USER 'SYSDBA' PASSWORD 'tqvznh41' DEFAULT CHARACTER SET "
                    "LATIN1;");
        }
        // The same tables and shops as the test CRM, so the program finds the same shops.
        runIsql(crmTables(kShops) + "COMMIT;", "crm");
        // A Firebird lib folder under root holding the test server's client library as
        // libfbclient.so.2.
        std::filesystem::create_directories(root / "Firebird" / "lib");
        std::filesystem::create_symlink(crm->clientLibrary(), root / "Firebird" / "lib" / "libfbclient.so.2");
        // Today's backup for the shop, so that it is not late whatever today is.
        std::filesystem::copy_file(
            home / "lojas" / "mercado" / todaysName,
            home / "lojas" / "mercado" /
                archive::finalArchiveName(platform::SystemClock().now().date, "Mercado"));
        // The environment switches point the program at the local CRM and FTP server; TearDown
        // removes them.
        for (const auto& [name, value] : switches())
            platform::setEnvironmentVariable(name, value);
    }
    void TearDown() override {
        for (const auto& [name, value] : switches())
            platform::unsetEnvironmentVariable(name);
    }

    // The FTP port is read from the running server, so it is valid only while that server runs.
    std::map<std::string, std::string> switches() const {
        return {{"VITRANO_CRM_HOST", "127.0.0.1"},
                {"VITRANO_CRM_PORT", "3050"},
                {"VITRANO_FTP_HOST", "127.0.0.1"},
                {"VITRANO_FTP_PORT", std::to_string(server->address().port)}};
    }

    struct Run {
        int exitCode;
        std::string out, err;
    };
    Run run(const std::vector<std::string>& arguments) {
        // The command line runs in this process, writing to string streams rather than the
        // console.
        std::ostringstream out, err;
        const int code = restore::runCommandLine(arguments, out, err);
        return {code, out.str(), err.str()};
    }
};

TEST_F(HostingCommandLine, ExitCodesAndMessages) {
    // Any late shop makes the report end with 1.
    const Run status = run({"situacao"});
    EXPECT_EQ(status.exitCode, 1) << status.out << status.err;
    EXPECT_THAT(status.out, HasSubstr("ATRASADA  " + std::string(kPadaria)));
    EXPECT_THAT(status.out, HasSubstr("em dia    " + std::string(kMercado)));

    // Even with 30 days, two shops have no backup at all, so the code stays 1.
    const Run allowingAMonth = run({"situacao", "--dias", "30"});
    EXPECT_EQ(allowingAMonth.exitCode, 1) << "two shops have no backup at all";

    const Run fetched = run({"baixar", kMercado, utf8Path(parent / "Mercado")});
    EXPECT_EQ(fetched.exitCode, 0) << fetched.err;
    EXPECT_THAT(fetched.out, HasSubstr("restaurado em " + utf8Path(parent / "Mercado")));
    EXPECT_EQ(contentsOf(parent / "Mercado"), contentsOf(data));

    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string expected;
    } cases[] = {
        {{"baixar", kMercado, utf8Path(parent / "Antigo"), "--data", "08/12/2026"},
         0,
         "BACKUP_Vitrano_08122026_Mercado.zip restaurado"},
        {{"baixar", kMercado, utf8Path(parent / "Outra"), "--data", "31/02/2026"},
         2,
         "A data 31/02/2026 em --data não existe no calendário.\nVeja: vitrano-restaurar baixar --help\n"},
        {{"baixar", kMercado, utf8Path(parent / "Outra"), "--data"}, 2, "A opção --data pede um valor"},
        {{"baixar", kMercado, utf8Path(parent / "Outra"), "--dias", "3"},
         2,
         "Opção desconhecida para baixar: \"--dias\"."},
        {{"baixar", kMercado}, 2, "Faltam argumentos para baixar."},
        {{"baixar", kFarmacia, utf8Path(parent / "Outra")},
         2,
         "A pasta /lojas/farmácia da loja no servidor não tem nenhum backup;"},
        {{"situacao", "--dias", "-1"}, 2, "Número de dias inválido em --dias: \"-1\""},
        {{"situacao", "extra"}, 2, "Argumentos demais para situacao (a mais: \"extra\")."},
    };
    for (const auto& c : cases) {
        const Run result = run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        EXPECT_THAT(result.out + result.err, HasSubstr(c.expected));
    }

    // The CSV report has the same exit code as the text one.
    const Run csv = run({"situacao", "--csv"});
    EXPECT_EQ(csv.exitCode, 1) << csv.err;
    std::vector<std::string> rows;
    // Rows are cut at each CRLF; text after the last CRLF would be dropped, so the output must end
    // with one.
    for (std::size_t start = 0, end; (end = csv.out.find("\r\n", start)) != std::string::npos; start = end + 2)
        rows.push_back(csv.out.substr(start, end - start));
    // Shop 5, shop 6 and shop 7 have no row; the fifth row is the header.
    ASSERT_EQ(rows.size(), 5u) << csv.out; // the header and a row per shop with a folder
    // The first row begins with the UTF-8 byte order mark; fields are split by semicolons, with
    // decimal commas.
    EXPECT_EQ(rows[0], "\xEF\xBB\xBFSituação;CNPJ;Loja;Pasta no servidor;Data do backup;Tamanho (MB);Arquivo;"
                       "Observação");
    EXPECT_THAT(rows, ::testing::Contains("ATRASADA;" + std::string(kFarmacia) +
                                          ";Cliente 3;lojas/farmácia;;;;nenhum backup"));
    EXPECT_THAT(rows, ::testing::Contains("ATRASADA;" + std::string(kPadaria) +
                                          ";Cliente 2;lojas/padaria;01/12/2026;0,0;BACKUP_Vitrano_01122026_Padaria.zip;"));
    EXPECT_THAT(rows, ::testing::Contains(::testing::StartsWith("em dia;" + std::string(kMercado) +
                                                                ";Cliente 1;lojas/mercado;")));
    EXPECT_TRUE(csv.out.ends_with("\r\n"));

    // A server out of reach ends the report with 2, apart from the 1 of late shops.
    server.reset(); // the hosting server out of reach
    const Run unreachable = run({"situacao"});
    EXPECT_EQ(unreachable.exitCode, 2);
    EXPECT_THAT(unreachable.err, HasSubstr("Sem conexão com o servidor de backup (127.0.0.1:"));
}

// The lines of text, and on each what comes before the words of a server or of the system ("Detalhe: ",
// "Resposta: "), which stay as they were said, that hold words of an English sentence.
std::vector<std::string> englishIn(const std::string& text) {
    // Lowercase fragments of common English error text; some carry spaces so they match only as
    // whole words.
    static const char* const words[] = {" the ", "cannot", "can't", "could not", "couldn't", "failed", " is not ",
                                        "not found", "error", "invalid", "unable", "missing", "denied",
                                        " no such ", "unexpected", " please ", "refused", "timed out"};
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Cut at whichever of "Detalhe: " and "Resposta: " comes first; with neither, find gives
        // npos and the whole line is kept.
        std::string own = line.substr(0, std::min(line.find("Detalhe: "), line.find("Resposta: ")));
        // Through unsigned char, so UTF-8 bytes of accented letters never reach tolower as
        // negative values.
        std::transform(own.begin(), own.end(), own.begin(), [](unsigned char c) { return std::tolower(c); });
        // Padded with spaces so that a word at the start or end of the line still matches a
        // fragment that carries spaces.
        own = " " + own + " ";
        for (const char* word : words)
            if (own.find(word) != std::string::npos)
                found.push_back(line);
    }
    return found;
}

// Every way the tool can fail or refuse that a test can reach, and what it prints on the way: only
// Portuguese of its own.
TEST_F(HostingCommandLine, EveryFailureIsToldInPortuguese) {
    // The server's copy of today's backup, and damaged, truncated, partial and inflating copies of
    // it in staging.
    const std::string sound = utf8Path(home / "lojas" / "mercado" / todaysName);
    const std::string truncated = utf8Path(staging / "cortado.zip");
    writeFile(truncated, readFile(sound).substr(0, 5000));
    std::string flipped = readFile(sound);
    flipped[entryDataOffset(flipped, "DADOS.zip") + 2000] ^= 0x55;
    const std::string damaged = utf8Path(staging / "danificado.zip");
    writeFile(damaged, flipped);
    const std::string partial = utf8Path(staging / "parcial.zip"), inflating = utf8Path(staging / "inflado.zip");
    std::filesystem::copy_file(backupOf({"Clientes.ADT"}, {}, 1, {"Vendas.ADT"}), partial);
    std::filesystem::copy_file(backupWithInflatingTable(), inflating);
    std::filesystem::create_directory(parent / "Ocupada");
    writeFile(parent / "Ocupada" / "a.txt", "a");
    const std::string nova = utf8Path(parent / "Nova");
    // Usage errors, refusals, damaged archives and the report, which fails because shops are late;
    // none may end with 0 or print English of the tool's own.
    const std::vector<std::vector<std::string>> failing = {
        {},
        {"apagar", sound},
        {"situação"},
        {"verificar"},
        {"listar", sound, "outro"},
        {"restaurar", sound, nova, "--forcar"},
        {"situacao", "--dias", "-1"},
        {"baixar", kMercado, nova, "--data", "31/02/2026"},
        {"baixar", kMercado, nova, "--data"},
        {"verificar", utf8Path(staging / "nenhum.zip")},
        {"verificar", truncated},
        {"verificar", damaged},
        {"verificar", inflating},
        {"listar", truncated},
        {"restaurar", damaged, nova},
        {"restaurar", inflating, nova},
        {"restaurar", partial, nova},
        {"restaurar", sound, utf8Path(parent / "Ocupada")},
        {"restaurar", sound, utf8Path(parent / "sem pasta" / "Nova")},
        {"restaurar", sound, utf8Path(data)},
        {"restaurar", sound, utf8Path(parent / "Ocupada" / "a.txt")},
        {"baixar", "00.000.000/0000-00", nova},
        {"baixar", kSemPasta, nova},
        {"baixar", kFarmacia, nova},
        {"baixar", kSumida, nova},
        {"baixar", kPadaria, nova},
        {"baixar", kMercado, nova, "--data", "09/12/2026"},
        {"baixar", kMercado, utf8Path(parent / "Ocupada")},
        {"situacao"},
    };
    // Each run must end with a nonzero code, and no line of its output may hold English before a
    // quoted server or system reply.
    const auto expectPortuguese = [&](const std::vector<std::string>& arguments, const std::string& when) {
        const Run result = run(arguments);
        std::string command;
        for (const std::string& argument : arguments)
            command += argument + " ";
        EXPECT_NE(result.exitCode, 0) << when << command << "\n" << result.out << result.err;
        EXPECT_THAT(englishIn(result.out + result.err), ::testing::IsEmpty())
            << when << command << "\n" << result.out << result.err;
    };
    for (const auto& arguments : failing)
        expectPortuguese(arguments, "");
    // No failure or refusal created the target folder.
    EXPECT_FALSE(std::filesystem::exists(parent / "Nova"));

    // The CRM out of reach, then its port set to a word that is not a number; the working port is
    // set back after.
    const int closed = unusedPort();
    platform::setEnvironmentVariable("VITRANO_CRM_PORT", std::to_string(closed));
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"situacao"}, {"baixar", kMercado, nova}})
        expectPortuguese(arguments, "CRM out of reach: ");
    platform::setEnvironmentVariable("VITRANO_CRM_PORT", "abc");
    expectPortuguese({"situacao"}, "CRM port not a number: ");
    platform::setEnvironmentVariable("VITRANO_CRM_PORT", "3050");

    // With the server gone, only the hosting server's failures are left to check.
    server.reset();
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"situacao"}, {"baixar", kMercado, nova}})
        expectPortuguese(arguments, "hosting server out of reach: ");
    EXPECT_FALSE(std::filesystem::exists(parent / "Nova"));
}

// A newer backup whose run could not read a table: passed over for the newest complete one, and said
// so with the command that restores it; asked for by its date, restored only when accepted.
TEST_F(HostingCommandLine, APartialBackupIsPassedOverOrRestoredOnlyWhenAccepted) {
    // A backup dated tomorrow is newer than today's, whatever the day the test runs.
    const Date tomorrow = platform::SystemClock().now().date.addDays(1);
    std::filesystem::remove_all(staging);
    std::filesystem::create_directory(staging);
    // The partial backup lacks Vendas.ADT and carries the name the agent gives tomorrow's backup.
    const std::string partialName = archive::finalArchiveName(tomorrow, "Mercado");
    std::filesystem::copy_file(backupOf({"Clientes.ADT"}, {"CFe0.xml"}, 1, {"Vendas.ADT"}),
                               home / "lojas" / "mercado" / partialName);

    // The newest complete backup, today's, is restored; the partial one is named on standard error
    // along with the command that restores it.
    const Run newest = run({"baixar", kMercado, utf8Path(parent / "Completo")});
    EXPECT_EQ(newest.exitCode, 0) << newest.out << newest.err;
    EXPECT_THAT(newest.err, HasSubstr("O backup " + partialName + " de " + tomorrow.text() +
                                      " é incompleto (faltam Vendas.ADT)"));
    EXPECT_THAT(newest.err, HasSubstr("Para restaurar o incompleto de " + tomorrow.text() +
                                      ": vitrano-restaurar baixar " + kMercado + " " +
                                      utf8Path(parent / "Completo") + " --data " + tomorrow.text() +
                                      " --aceitar-incompleto\n"));
    EXPECT_EQ(contentsOf(parent / "Completo"), contentsOf(data));

    // Asked for by its date, the partial backup is refused with exit code 1 and its target is
    // never made.
    const Run refused = run({"baixar", kMercado, utf8Path(parent / "Parcial"), "--data", tomorrow.text()});
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_THAT(refused.err, HasSubstr("é incompleto: faltam Vendas.ADT. Nada foi restaurado. Para restaurar o que "
                                       "ele tem, repita o comando com --aceitar-incompleto"));
    EXPECT_FALSE(std::filesystem::exists(parent / "Parcial"));

    // With --aceitar-incompleto the partial backup is restored, its missing table named.
    const Run accepted =
        run({"baixar", kMercado, utf8Path(parent / "Parcial"), "--data", tomorrow.text(), "--aceitar-incompleto"});
    EXPECT_EQ(accepted.exitCode, 0) << accepted.out << accepted.err;
    EXPECT_THAT(accepted.out, HasSubstr("Backup incompleto: faltam Vendas.ADT."));
    EXPECT_EQ(contentsOf(parent / "Parcial"),
              (std::map<std::string, std::string>{{"Clientes.ADT", readFile(data / "Clientes.ADT")},
                                                  {"XML", "<pasta>"},
                                                  {"XML/CFe0.xml", readFile(data / "XML" / "CFe0.xml")}}));
    // Neither fetch leaves a hidden part beside the two restored folders.
    std::vector<std::string> besides;
    for (const auto& entry : std::filesystem::directory_iterator(parent))
        besides.push_back(utf8Path(entry.path().filename()));
    EXPECT_THAT(besides, ::testing::UnorderedElementsAre("Completo", "Parcial"));
}

} // namespace
} // namespace vitrano::testing
