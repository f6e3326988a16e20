/*
 * Tests crm::CrmLookup against a running Firebird server, through databases that CrmTestDatabase
 * builds from SQL text. The schema, customer and settingsRow helpers write that text. Each test
 * makes a lookup from the database's settings and opens a fake store record holding a tax id. It
 * then calls lookup, which returns the settings row's folder, and may go on to remoteFolder and
 * close. The parameterized suites cover four areas: which rows match, the exact failure messages,
 * how the connection behaves across runs and closes, and how duplicate rows are logged. Tests on
 * the CrmLookupTest fixture fail, rather than skip, when no server answers.
 */
#include "crm/CrmLookup.h"

#include "CrmTestDatabase.h"
#include "platform/Failure.h"
#include "tests/support/FakeStoreTable.h"
#include "tests/support/IsolatedNetwork.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace crm = vitrano::crm;
namespace platform = vitrano::platform;
using vitrano::testing::CrmTestDatabase;
using vitrano::testing::failureOf;
using vitrano::testing::FakeStoreTable;
using vitrano::testing::openStore;

namespace {

// The punctuated form of a tax id, used as the store's CNPJ in most cases. Cases below show it is
// compared as exact text, so the digits-only form 12345678000190 does not match it. Against a
// BIGINT column it is the value that cannot be converted.
const std::string storeTaxId = "12.345.678/0001-90";

// Both tables with columns of other types around the ones the lookup reads: SELECT * brings them all.
std::string schema(const std::string& cpfcnpjType = "VARCHAR(20)",
                   const std::string& caminhobkpType = "VARCHAR(60)",
                   const std::string& settingsCustomerType = "INTEGER") {
    // With the defaults the tax id is text, the folder is text and the settings table's customer
    // code is an integer; cases pass other types to test each comparison. The settings table puts
    // codapp ahead of codcliente, so its customer code is not its first column.
    return "CREATE TABLE cadclientes (codcliente INTEGER, nome VARCHAR(60), cpfcnpj " + cpfcnpjType +
           ", cadastro DATE, limite NUMERIC(15,2), obs BLOB SUB_TYPE TEXT);\n"
           "CREATE TABLE cadclientesapp (codapp INTEGER, codcliente " +
           settingsCustomerType + ", caminhobkp " + caminhobkpType + ", versao DOUBLE PRECISION);\n";
}

// Both arguments are spliced in as raw SQL, so callers pass a literal already in SQL form:
// quoted(...) for text, NULL, or a bare number for a numeric column. For example, customer("7",
// "'x'") gives VALUES (7, 'Cliente 7', 'x', '2020-01-02', 1500.25, 'observação').
std::string customer(const std::string& code, const std::string& taxId) {
    return "INSERT INTO cadclientes (codcliente, nome, cpfcnpj, cadastro, limite, obs) VALUES (" + code +
           ", 'Cliente " + code + "', " + taxId + ", '2020-01-02', 1500.25, 'observação');\n";
}

// codapp is 1 in every row, so it tells no rows apart. The code and folder are raw SQL like
// customer's, which lets a case pass "'07'" for a text code column, or "NULL" and "''" for the
// folder.
std::string settingsRow(const std::string& code, const std::string& folder) {
    return "INSERT INTO cadclientesapp (codapp, codcliente, caminhobkp, versao) VALUES (1, " + code + ", " +
           folder + ", 2.5);\n";
}

// Wraps the text in single quotes to form an SQL string literal. For example, quoted(" " +
// storeTaxId) gives a literal with a leading blank.
std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// Uses a fresh lookup and store record for a single run and returns the text that failureOf
// reports for it. The lookup is never closed here; it ends with the function's scope.
std::string lookupFailure(const crm::CrmSettings& settings, const std::string& taxId = storeTaxId) {
    crm::CrmLookup lookup(settings);
    FakeStoreTable store = openStore(taxId);
    return failureOf([&] { lookup.lookup(taxIdOf(store)); });
}

// Fixture for the tests that need the Firebird server. The isolated-network test further down does
// without it.
class CrmLookupTest : public ::testing::Test {
protected:
    // missingFirebirdServer gives an empty string when a server is reachable and a reason
    // otherwise. That reason becomes the test's failure message.
    void SetUp() override {
        const std::string missing = vitrano::testing::missingFirebirdServer();
        if (!missing.empty())
            GTEST_FAIL() << missing;
    }
};

// ---------------------------------------------------------------------------------------------
// What the lookup finds.

struct LookupCase {
    // Used as the test name by the instantiation's name lambda and by PrintTo, so it must be a
    // valid gtest name.
    std::string name;
    std::string setup;  // schema and rows
    std::string taxId;  // the store record's CNPJ
    std::string folder; // the lookup's result
};

// Case names, not bytes, in test listings.
void PrintTo(const LookupCase& lookupCase, std::ostream* out) {
    *out << lookupCase.name;
}

// Each case lists the whole setup script, the store's tax id and the expected folder. An empty
// folder stands for no match, no settings row, or a NULL or empty folder.
std::vector<LookupCase> lookupCases() {
    // Customer 7 with the store's tax id plus its settings row, shared by the cases that only
    // change column types.
    const std::string rows = customer("7", quoted(storeTaxId)) + settingsRow("7", "'loja-sete'");
    return {
        {"FindsTheSettingsRowOfTheCustomer",
         schema() + customer("3", "'99.999.999/0001-99'") + customer("7", quoted(storeTaxId)) +
             settingsRow("3", "'loja-tres'") + settingsRow("7", "'loja-sete'"),
         storeTaxId, "loja-sete"},
        {"FirstOfTwoCustomersWithTheSameTaxId",
         schema() + customer("7", quoted(storeTaxId)) + customer("3", quoted(storeTaxId)) +
             settingsRow("3", "'loja-tres'") + settingsRow("7", "'loja-sete'"),
         storeTaxId, "loja-sete"},
        {"PunctuatedTaxIdDoesNotMatchDigits",
         schema() + customer("7", "'12345678000190'") + settingsRow("7", "'x'"), storeTaxId, ""},
        {"DigitsDoNotMatchPunctuatedTaxId", schema() + rows, "12345678000190", ""},
        {"OtherCaseDoesNotMatch", schema() + customer("7", "'AB-123'") + settingsRow("7", "'x'"), "ab-123",
         ""},
        {"LeadingBlankDoesNotMatch",
         schema() + customer("7", quoted(" " + storeTaxId)) + settingsRow("7", "'x'"), storeTaxId, ""},
        {"CharPadBlanksAreNotPartOfTheTaxId", schema("CHAR(24)") + rows, storeTaxId, "loja-sete"},
        {"VarcharTrailingBlanksArePartOfTheTaxId",
         schema() + customer("7", quoted(storeTaxId + "  ")) + settingsRow("7", "'x'"), storeTaxId, ""},
        {"CustomerWithoutSettingsRow", schema() + customer("7", quoted(storeTaxId)) + settingsRow("8", "'x'"),
         storeTaxId, ""},
        {"NullFolder", schema() + customer("7", quoted(storeTaxId)) + settingsRow("7", "NULL"), storeTaxId,
         ""},
        {"EmptyFolder", schema() + customer("7", quoted(storeTaxId)) + settingsRow("7", "''"), storeTaxId,
         ""},
        {"EmptyTaxIdMatchesEmptyTextNotNull",
         schema() + customer("1", "NULL") + customer("2", "''") + customer("3", "''") +
             settingsRow("1", "'nulo'") + settingsRow("2", "'vazio'") + settingsRow("3", "'outro'"),
         "", "vazio"},
        {"EmptyTaxIdNeverMatchesNull", schema() + customer("1", "NULL") + settingsRow("1", "'nulo'"), "", ""},
        {"EmptyTaxIdMatchesBlankChar",
         schema("CHAR(18)") + customer("1", "NULL") + customer("2", "''") + settingsRow("1", "'nulo'") +
             settingsRow("2", "'brancos'"),
         "", "brancos"},
        {"AccentedLatin1Text",
         schema() + customer("7", "'Açaí-01'") + settingsRow("7", "'Padaria São João/cópias'"), "Açaí-01",
         "Padaria São João/cópias"},
        {"AccentsMustMatch", schema() + customer("7", "'Acai-01'") + settingsRow("7", "'x'"), "Açaí-01", ""},
        {"VarcharFolderKeepsTrailingBlanks",
         schema() + customer("7", quoted(storeTaxId)) + settingsRow("7", "'loja  '"), storeTaxId, "loja  "},
        {"CharFolderLosesPadBlanks", schema("VARCHAR(20)", "CHAR(40)") + rows, storeTaxId, "loja-sete"},
        {"IntegerTaxIdColumnComparesNumbers",
         schema("BIGINT") + customer("7", "12345678000190") + settingsRow("7", "'numerico'"),
         "12345678000190", "numerico"},
        {"TextCustomerCodeInSettingsComparesDecimalText",
         schema("VARCHAR(20)", "VARCHAR(60)", "VARCHAR(10)") + customer("7", quoted(storeTaxId)) +
             settingsRow("'07'", "'zero-sete'") + settingsRow("'7'", "'sete'"),
         storeTaxId, "sete"},
        {"CustomerCodesOfOtherIntegerWidths",
         schema("VARCHAR(20)", "VARCHAR(60)", "BIGINT") + customer("7", quoted(storeTaxId)) +
             settingsRow("7", "'sete'"),
         storeTaxId, "sete"},
        {"ColumnNamesInAnyCase",
         "CREATE TABLE cadclientes (\"CodCliente\" SMALLINT, \"cpfCnpj\" VARCHAR(20));\n"
         "CREATE TABLE cadclientesapp (\"codcliente\" INTEGER, \"CAMINHOBKP\" VARCHAR(60));\n"
         "INSERT INTO cadclientes VALUES (7, '" +
             storeTaxId + "');\nINSERT INTO cadclientesapp VALUES (7, 'maiusculas');\n",
         storeTaxId, "maiusculas"},
    };
}

// One instance per LookupCase, each on a database of its own.
class CrmLookupFinds : public CrmLookupTest, public ::testing::WithParamInterface<LookupCase> {};

// The folder is compared as exact text, so trailing blanks and accents count.
TEST_P(CrmLookupFinds, TheFolderOfTheFirstMatchingCustomer) {
    CrmTestDatabase database(GetParam().setup);
    crm::CrmLookup lookup(database.settings());
    FakeStoreTable store = openStore(GetParam().taxId);

    EXPECT_EQ(lookup.lookup(taxIdOf(store)), GetParam().folder);
    lookup.close();
}

// Names each instance after its case, for example Cases/CrmLookupFinds.NullFolder/NullFolder.
INSTANTIATE_TEST_SUITE_P(Cases, CrmLookupFinds, ::testing::ValuesIn(lookupCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Failures: the message the user sees.

struct FailureCase {
    // Used as the test name and by PrintTo.
    std::string name;
    std::string setup;
    std::string taxId;
    // The whole what() text. Its prefix names the failing part: ZTable1 for cadclientes, ZTable2
    // for cadclientesapp, Zeos_FB_CRM for the connection and the client library.
    std::string message;
};

void PrintTo(const FailureCase& failureCase, std::ostream* out) {
    *out << failureCase.name;
}

// settingsTable and customerTable are complete halves: each case pairs one of them with a broken
// version of the other, or uses schema() with a mismatched column type.
std::vector<FailureCase> failureCases() {
    // A settings table holding customer 7's row. It pairs with broken customer tables, so any
    // failure must come from cadclientes.
    const std::string settingsTable =
        "CREATE TABLE cadclientesapp (codcliente INTEGER, caminhobkp VARCHAR(60));\n"
        "INSERT INTO cadclientesapp VALUES (7, 'sete');\n";
    // A customer table whose customer 7 carries the store's tax id. It pairs with broken settings
    // tables, so any failure must come from cadclientesapp.
    const std::string customerTable = "CREATE TABLE cadclientes (codcliente INTEGER, cpfcnpj VARCHAR(20));\n"
                                      "INSERT INTO cadclientes VALUES (7, '" +
                                      storeTaxId + "');\n";
    return {
        {"MissingCustomerTable", settingsTable, storeTaxId,
         "ZTable1: Dynamic SQL Error\n-SQL error code = -204\n-Table unknown\n-CADCLIENTES\n-At line 1, "
         "column 15\n"
         "Error Code: 335544569"},
        {"MissingSettingsTable", customerTable, storeTaxId,
         "ZTable2: Dynamic SQL Error\n-SQL error code = -204\n-Table unknown\n-CADCLIENTESAPP\n-At line 1, "
         "column "
         "15\nError Code: 335544569"},
        {"MissingTaxIdColumnEvenWithoutRows",
         "CREATE TABLE cadclientes (codcliente INTEGER, cnpj VARCHAR(20));\n" + settingsTable, storeTaxId,
         "ZTable1: Field 'cpfcnpj' not found"},
        {"MissingCustomerCode",
         "CREATE TABLE cadclientes (codigo INTEGER, cpfcnpj VARCHAR(20));\nINSERT INTO cadclientes VALUES "
         "(7, '" +
             storeTaxId + "');\n" + settingsTable,
         storeTaxId, "ZTable1: Field 'codcliente' not found"},
        {"MissingSettingsCustomerCode",
         customerTable + "CREATE TABLE cadclientesapp (codigo INTEGER, caminhobkp VARCHAR(60));\n",
         storeTaxId, "ZTable2: Field 'codcliente' not found"},
        {"MissingFolder",
         customerTable + "CREATE TABLE cadclientesapp (codcliente INTEGER, pasta VARCHAR(60));\n"
                         "INSERT INTO cadclientesapp VALUES (7, 'sete');\n",
         storeTaxId, "ZTable2: Field 'caminhobkp' not found"},
        {"TaxIdThatIsNoNumberForAnIntegerColumn", schema("BIGINT") + customer("7", "12345678000190"),
         storeTaxId, "ZTable1: '12.345.678/0001-90' is not a valid integer value"},
        {"CustomerCodeThatIsNoNumber",
         "CREATE TABLE cadclientes (codcliente VARCHAR(10), cpfcnpj VARCHAR(20));\n"
         "INSERT INTO cadclientes VALUES ('C-7', '" +
             storeTaxId + "');\n" + settingsTable,
         storeTaxId, "ZTable1: 'C-7' is not a valid integer value"},
        // Cut to 32 bits, 4294967303 would be customer 7.
        {"CustomerCodeBeyond32Bits",
         "CREATE TABLE cadclientes (codcliente BIGINT, cpfcnpj VARCHAR(20));\n"
         "INSERT INTO cadclientes VALUES (4294967303, '" +
             storeTaxId + "');\n" + settingsTable,
         storeTaxId, "ZTable1: '4294967303' is not a valid integer value"},
        {"TaxIdColumnNeitherTextNorInteger", schema("DATE") + customer("7", "'2020-01-01'"), storeTaxId,
         "ZTable1: Field 'cpfcnpj' is neither text nor an integer"},
    };
}

// One instance per FailureCase, each on a database of its own.
class CrmLookupFails : public CrmLookupTest, public ::testing::WithParamInterface<FailureCase> {};

// The database and the lookup are both built afresh for each case.
TEST_P(CrmLookupFails, WithTheMessageOfTheTableComponent) {
    CrmTestDatabase database(GetParam().setup);
    EXPECT_EQ(lookupFailure(database.settings(), GetParam().taxId), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Cases, CrmLookupFails, ::testing::ValuesIn(failureCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Reaching the server.

const std::string oneCustomer =
    schema() + customer("7", quoted(storeTaxId)) + settingsRow("7", "'loja-sete'");

// Expects the client's refusal error, with its code, for the loopback host.
TEST_F(CrmLookupTest, ServerDown) {
    CrmTestDatabase database(oneCustomer);
    // A port bound but not listening refuses every connection.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 in the zeroed address lets the kernel pick a free loopback port at bind.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Reads back the port the kernel chose.
    socklen_t length = sizeof address;
    getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    crm::CrmSettings settings = database.settings();
    // sin_port holds network byte order, so ntohs turns it into the number the settings expect.
    settings.port = ntohs(address.sin_port);

    // The socket stays bound until after the lookup, so the port keeps refusing while the client
    // tries it.
    EXPECT_EQ(lookupFailure(settings),
              "Zeos_FB_CRM: Unable to complete network request to host \"127.0.0.1\".\n"
              "-Failed to establish a connection.\nError Code: 335544721");
    ::close(socket);
}

// Same database and user, wrong password.
TEST_F(CrmLookupTest, WrongPassword) {
    CrmTestDatabase database(oneCustomer);
    crm::CrmSettings settings = database.settings();
    // Any password other than the test database's own.
    settings.password = "tqvznh42";

    EXPECT_EQ(
        lookupFailure(settings),
        "Zeos_FB_CRM: Your user name and password are not defined. Ask your database administrator to set up "
        "a Firebird login.\nError Code: 335544472");
}

// Names a file inside the test database's folder that does not exist. The server's I/O error
// quotes the path back.
TEST_F(CrmLookupTest, UnknownDatabase) {
    CrmTestDatabase database(oneCustomer);
    crm::CrmSettings settings = database.settings();
    // The host and server stay valid, so the failure comes from opening the file.
    settings.database = database.folder() + "/nenhum.fdb";

    EXPECT_EQ(lookupFailure(settings),
              "Zeos_FB_CRM: I/O error during \"open\" operation for file \"" + settings.database +
                  "\"\n-Error while trying to open file\n-No such file or directory\n"
                  "Error Code: 335544344");
}

// The test database carries its own client library path. Removing the file makes the first load
// fail.
TEST_F(CrmLookupTest, MissingClientLibraryThenInstalled) {
    CrmTestDatabase database(oneCustomer);
    // Removes the file at the library path.
    std::filesystem::remove(database.clientLibrary());
    crm::CrmLookup lookup(database.settings());
    FakeStoreTable store = openStore(storeTaxId);

    // The failure message is checked before anything is installed at the path.
    EXPECT_EQ(failureOf([&] { lookup.lookup(taxIdOf(store)); }),
              "Zeos_FB_CRM: Cannot load the Firebird client library " + database.clientLibrary() +
                  ": there is no such file");
    // A failed load is not remembered: the library installed since is used.
    std::filesystem::create_symlink(VITRANO_SYSTEM_FBCLIENT, database.clientLibrary());
    // The same lookup object succeeds after the symlink is created at the path that failed.
    EXPECT_EQ(lookup.lookup(taxIdOf(store)), "loja-sete");
    lookup.close();
}

// The same path cannot serve both cases: a library once loaded stays loaded under its path.
TEST_F(CrmLookupTest, WrongClientLibrary) {
    // This path is made a symlink to a library that lacks fb_get_master_interface.
    CrmTestDatabase otherLibrary(oneCustomer);
    std::filesystem::remove(otherLibrary.clientLibrary());
    // Links a non-Firebird library in at the path.
    std::filesystem::create_symlink(VITRANO_OTHER_LIBRARY, otherLibrary.clientLibrary());
    EXPECT_EQ(lookupFailure(otherLibrary.settings()),
              "Zeos_FB_CRM: Cannot load the Firebird client library " + otherLibrary.clientLibrary() +
                  ": it has no fb_get_master_interface (not a Firebird 3 client)");

    // A second database gives a second library path, because the first path's load is held for the
    // rest of the program.
    CrmTestDatabase noLibrary(oneCustomer);
    std::filesystem::remove(noLibrary.clientLibrary());
    // 4096 '#' bytes: a file the loader rejects with "invalid ELF header".
    std::ofstream(noLibrary.clientLibrary()) << std::string(4096, '#');
    EXPECT_EQ(lookupFailure(noLibrary.settings()), "Zeos_FB_CRM: Cannot load the Firebird client library " +
                                                       noLibrary.clientLibrary() +
                                                       ": it is no library (damaged, or another kind of file): "
                                                       "invalid ELF header");
}

// Without a host the client takes "C" of "C:\..." for a host name and looks it up: only inside a
// network namespace of the test's own, so that the question never leaves this machine.
TEST(CrmLookupWithoutHost, FailsInsideAnIsolatedNetwork) {
    // Outside the namespace, the test runs itself again in a child placed inside one. run.made
    // tells whether the namespace could be created; run.status and run.output come from the
    // child's run.
    if (!vitrano::testing::insideIsolatedNetwork()) {
        const vitrano::testing::IsolatedRun run = vitrano::testing::runCurrentTestInIsolatedNetwork();
        ASSERT_TRUE(run.made) << "no network namespace of our own (unshare -n)";
        EXPECT_EQ(run.status, 0) << run.output;
        return;
    }
    // Default settings with no host, so the database path is given to the client alone.
    crm::CrmSettings settings;
    settings.host = "";
    settings.clientLibrary = VITRANO_SYSTEM_FBCLIENT;
    EXPECT_EQ(lookupFailure(settings),
              "Zeos_FB_CRM: Unable to complete network request to host \"C\".\n"
              "-Failed to locate host machine.\n"
              "-The specified name was not found in the hosts file or Domain Name Services.\n"
              "Error Code: 335544721");
}

// ---------------------------------------------------------------------------------------------
// Runs, connection and tables.

// The upload's read gets the text the lookup returned, from the row held since.
TEST_F(CrmLookupTest, RemoteFolderReadsTheSettingsRowFoundOnceMore) {
    // Checks that remoteFolder returns the folder found earlier instead of querying again, and
    // that it fails once the lookup is closed.
    CrmTestDatabase database(oneCustomer);
    crm::CrmLookup lookup(database.settings());
    FakeStoreTable store = openStore(storeTaxId);

    ASSERT_EQ(lookup.lookup(taxIdOf(store)), "loja-sete");
    // The server's row changes, yet remoteFolder keeps returning the value read by the lookup.
    database.execute("UPDATE cadclientesapp SET caminhobkp = 'outra';");
    EXPECT_EQ(lookup.remoteFolder(), "loja-sete");
    lookup.close();
    // After close the settings table's dataset is closed, so its error carries the ZTable2 prefix.
    EXPECT_EQ(failureOf([&] { lookup.remoteFolder(); }),
              "ZTable2: Cannot perform this operation on a closed dataset");
}

// A second run in the same program reads the tables afresh, whether the first run ended with
// close() or failed before it and left the connection open.
class CrmLookupSecondRun : public CrmLookupTest, public ::testing::WithParamInterface<bool> {};

// Between runs, customer 8 takes the store's tax id, customer 7 is deleted and customer 8's folder
// changes. Only a fresh read of both tables returns loja-oito-nova.
TEST_P(CrmLookupSecondRun, SeesWhatChangedOnTheServer) {
    const bool closedBetweenRuns = GetParam();
    CrmTestDatabase database(oneCustomer + customer("8", "'11.111.111/0001-11'") +
                             settingsRow("8", "'loja-oito'"));
    crm::CrmLookup lookup(database.settings());
    FakeStoreTable store = openStore(storeTaxId);
    ASSERT_EQ(lookup.lookup(taxIdOf(store)), "loja-sete");
    if (closedBetweenRuns)
        lookup.close();

    database.execute("UPDATE cadclientes SET cpfcnpj = '" + storeTaxId +
                     "' WHERE codcliente = 8;\n"
                     "DELETE FROM cadclientes WHERE codcliente = 7;\n"
                     "UPDATE cadclientesapp SET caminhobkp = 'loja-oito-nova' WHERE codcliente = 8;");

    EXPECT_EQ(lookup.lookup(taxIdOf(store)), "loja-oito-nova");
    EXPECT_EQ(lookup.remoteFolder(), "loja-oito-nova");
    // A single attachment in both variants: without close the second run reuses the first run's
    // attachment, after close it opens one.
    EXPECT_EQ(database.attachments(), 1);
    lookup.close();
    EXPECT_EQ(database.attachments(), 0);
}

// true runs the AfterClose variant and false the WithoutClose one.
INSTANTIATE_TEST_SUITE_P(Runs, CrmLookupSecondRun, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "AfterClose" : "WithoutClose"; });

// The tax id comes before the setup here, unlike the other case types.
struct CloseCase {
    std::string name;
    std::string taxId;
    std::string setup;
};

void PrintTo(const CloseCase& closeCase, std::ostream* out) {
    *out << closeCase.name;
}

class CrmLookupClose : public CrmLookupTest, public ::testing::WithParamInterface<CloseCase> {};

// Covers lookups that succeed, match nothing, or fail. Any failure is swallowed so that the
// connection's state can be checked afterwards.
TEST_P(CrmLookupClose, AlwaysDisconnects) {
    CrmTestDatabase database(GetParam().setup);
    crm::CrmLookup lookup(database.settings());
    FakeStoreTable store = openStore(GetParam().taxId);
    try {
        lookup.lookup(taxIdOf(store));
    } catch (const platform::Failure&) {
        // a failed run keeps its connection, and is closed all the same
    }
    // Even a failed run leaves exactly one attachment open.
    EXPECT_EQ(database.attachments(), 1);

    // Close ends that attachment.
    lookup.close();
    EXPECT_EQ(database.attachments(), 0);
    // A second close must not throw, since an escaping exception would fail the test.
    lookup.close();
    // No settings row stays readable after close.
    EXPECT_THROW(lookup.remoteFolder(), platform::Failure);
}

// The last two setups fail at the customer table: one lacks cpfcnpj, the other lacks cadclientes
// altogether.
INSTANTIATE_TEST_SUITE_P(
    Cases, CrmLookupClose,
    ::testing::Values(CloseCase{"AfterAFolderWasFound", storeTaxId, oneCustomer},
                      CloseCase{"WhenNoCustomerMatched", "00.000.000/0000-00", oneCustomer},
                      CloseCase{"WhenTheCustomerHasNoSettingsRow", storeTaxId,
                                schema() + customer("7", quoted(storeTaxId))},
                      CloseCase{"AfterAMissingColumn", storeTaxId,
                                "CREATE TABLE cadclientes (codcliente INTEGER, cnpj VARCHAR(20));"},
                      CloseCase{"AfterAFailedStatement", storeTaxId,
                                "CREATE TABLE cadclientesapp (codcliente INTEGER, caminhobkp VARCHAR(60));"}),
    [](const auto& info) { return info.param.name; });

// The library path does not exist and no run has connected, so close has no connection to end and
// needs no client library.
TEST_F(CrmLookupTest, CloseWithoutALookupDoesNothing) {
    crm::CrmSettings settings;
    settings.host = "127.0.0.1";
    settings.clientLibrary = "/nonexistent/libfbclient.so.2";
    crm::CrmLookup lookup(settings);
    EXPECT_NO_THROW(lookup.close());
    EXPECT_NO_THROW(lookup.close());
}

// The server ends the agent's attachment between runs (restart, administrator): the next run
// fails with the client's error, and the run after it connects afresh instead of failing forever.
TEST_F(CrmLookupTest, ConnectionLostBetweenRuns) {
    // dropOtherAttachments ends every attachment except the test database's own, which is the
    // lookup's connection here.
    CrmTestDatabase database(oneCustomer);
    crm::CrmLookup lookup(database.settings());
    FakeStoreTable store = openStore(storeTaxId);
    ASSERT_EQ(lookup.lookup(taxIdOf(store)), "loja-sete");
    database.dropOtherAttachments();

    // The first run after the loss reports the client's shutdown error, with the customer table's
    // prefix.
    EXPECT_EQ(failureOf([&] { lookup.lookup(taxIdOf(store)); }),
              "ZTable1: connection shutdown\nError Code: 335544856");
    // The next run on the same object connects again and finds the folder.
    EXPECT_EQ(lookup.lookup(taxIdOf(store)), "loja-sete");
    lookup.close();
    EXPECT_EQ(database.attachments(), 0);
}

// Close reports the lost connection as a failure with the connection's prefix, and still leaves
// the lookup disconnected.
TEST_F(CrmLookupTest, CloseAfterTheConnectionWasLostEndsDisconnected) {
    CrmTestDatabase database(oneCustomer);
    crm::CrmLookup lookup(database.settings());
    FakeStoreTable store = openStore(storeTaxId);
    ASSERT_EQ(lookup.lookup(taxIdOf(store)), "loja-sete");
    database.dropOtherAttachments();

    // The failure comes from close itself.
    EXPECT_EQ(failureOf([&] { lookup.close(); }), "Zeos_FB_CRM: connection shutdown\nError Code: 335544856");
    // Nothing of the lost connection is kept: the next run connects afresh.
    EXPECT_EQ(lookup.lookup(taxIdOf(store)), "loja-sete");
    lookup.close();
    EXPECT_EQ(database.attachments(), 0);
}

// Counting the rows that match reads a table to its end, once: not a second statement for the
// count, nor the rows held in memory (the benchmark measures that).
TEST_F(CrmLookupTest, EachTableIsReadInOnePass) {
    // Customer 7 plus 20000 other customers makes 20001 rows in cadclientes, and cadclientesapp
    // holds one row.
    CrmTestDatabase database(
        schema() + customer("7", quoted(storeTaxId)) +
        "SET TERM ^ ;\nEXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN\n"
        "  WHILE (i < 20000) DO BEGIN\n"
        "    INSERT INTO cadclientes (codcliente, cpfcnpj) VALUES (:i + 100, 'outro ' || :i);\n"
        "    i = i + 1;\n"
        "  END\n"
        "END^\nSET TERM ; ^\n" +
        settingsRow("7", "'loja-sete'"));
    // Built after the rows exist, so the lookup's reads cover the whole table.
    crm::CrmLookup lookup(database.settings());
    FakeStoreTable store = openStore(storeTaxId);
    ASSERT_EQ(lookup.lookup(taxIdOf(store)), "loja-sete");

    // Sums the sequential record reads of every user attachment except the one running this query,
    // which leaves the lookup's attachment.
    const std::string readsOfTheAgent =
        "SELECT SUM(r.MON$RECORD_SEQ_READS) FROM MON$ATTACHMENTS a "
        "JOIN MON$RECORD_STATS r ON r.MON$STAT_ID = a.MON$STAT_ID WHERE a.MON$SYSTEM_FLAG = 0 AND "
        "a.MON$ATTACHMENT_ID <> CURRENT_CONNECTION;";
    // The reads are counted while the lookup is still open, before close.
    const int reads = std::stoi(database.queryValue(readsOfTheAgent));
    // At least the whole customer table (20001 rows) plus the one settings row.
    EXPECT_GE(reads, 20001 + 1);
    // Below 2 × 20001, so the customer table was not scanned a second time.
    EXPECT_LT(reads, 2 * 20001);
    lookup.close();
}

// ---------------------------------------------------------------------------------------------
// Duplicate rows: the first read is used, and the log says how many there were and which one.

struct DuplicateCase {
    // Used as the test name and by PrintTo.
    std::string name;
    std::string setup;
    std::string folder;
    // Each line the logger received, in order.
    std::vector<std::string> logged; // "kind: text"
};

void PrintTo(const DuplicateCase& duplicateCase, std::ostream* out) {
    *out << duplicateCase.name;
}

// Expected log lines name the count of matching rows and the key or folder of the first one read.
std::vector<DuplicateCase> duplicateCases() {
    // In Both, customer 9 is the second one read, and customer 7's NULL-folder row still counts as
    // a duplicate settings row.
    return {
        {"None",
         oneCustomer + customer("8", "'11.111.111/0001-11'") + settingsRow("8", "'loja-oito'"),
         "loja-sete",
         {}},
        {"TwoCustomersWithTheStoresCnpj",
         schema() + customer("7", quoted(storeTaxId)) + customer("3", quoted(storeTaxId)) +
             settingsRow("3", "'loja-tres'") + settingsRow("7", "'loja-sete'"),
         "loja-sete",
         {"crm duplicates: 2 customers in cadclientes with the CNPJ " + storeTaxId +
          ": the first read is used, codcliente 7"}},
        {"ThreeSettingsRowsOfTheCustomer",
         oneCustomer + settingsRow("7", "'loja-sete-b'") + settingsRow("8", "'loja-oito'") +
             settingsRow("7", "'loja-sete-c'"),
         "loja-sete",
         {"crm duplicates: 3 settings rows in cadclientesapp for codcliente 7: the first read is used, "
          "caminhobkp \"loja-sete\""}},
        {"Both",
         schema() + customer("7", quoted(storeTaxId)) + customer("9", quoted(storeTaxId)) +
             settingsRow("9", "'loja-nove'") + settingsRow("7", "'loja-sete'") + settingsRow("7", "NULL"),
         "loja-sete",
         {"crm duplicates: 2 customers in cadclientes with the CNPJ " + storeTaxId +
              ": the first read is used, codcliente 7",
          "crm duplicates: 2 settings rows in cadclientesapp for codcliente 7: the first read is used, "
          "caminhobkp \"loja-sete\""}},
    };
}

// One instance per DuplicateCase, each on a database of its own.
class CrmLookupDuplicates : public CrmLookupTest, public ::testing::WithParamInterface<DuplicateCase> {};

// Checks that the duplicate lines are logged and how often.
TEST_P(CrmLookupDuplicates, AreLoggedOnce) {
    CrmTestDatabase database(GetParam().setup);
    std::vector<std::string> logged;
    // {} gives the default network wait; the callback collects each log call as "kind: text".
    crm::CrmLookup lookup(database.settings(), {},
                          [&logged](const std::string& kind, const std::string& text) {
                              // Joins kind and text into one line per log call.
                              logged.push_back(kind + ": " + text);
                          });
    // Opens the store record with the store's tax id.
    FakeStoreTable store = openStore(storeTaxId);

    EXPECT_EQ(lookup.lookup(taxIdOf(store)), GetParam().folder);
    // remoteFolder is called after the lookup and must add no log lines.
    EXPECT_EQ(lookup.remoteFolder(), GetParam().folder);
    // The whole list is compared, so each message must appear exactly once and in order.
    EXPECT_EQ(logged, GetParam().logged);
    // Close ends the attachment.
    lookup.close();
}

// Names each instance after its case, for example Cases/CrmLookupDuplicates.Both/Both.
INSTANTIATE_TEST_SUITE_P(Cases, CrmLookupDuplicates, ::testing::ValuesIn(duplicateCases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
