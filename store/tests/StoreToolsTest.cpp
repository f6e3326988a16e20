// make-store-table and adt-dump, as the end-to-end tests and support staff run them.
#include "StoreTableFixture.h"
#include "platform/Failure.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace vitrano::testing {
namespace {

// The tool's exit code, or -1 when it did not exit normally, together with its standard output and
// standard error in the order they arrived.
struct ToolRun {
    int status = -1;
    std::string output;
};

// Wraps the text in single quotes for sh. An embedded quote becomes '\'' (close the quote, add an
// escaped quote, reopen it), so "it's" becomes 'it'\''s'. Blanks and non-ASCII bytes then reach
// the tool unchanged.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the tool through sh with 2>&1, so error messages land in output. The pipe is read to its
// end before pclose, so a child that writes a lot is not left blocked on a full pipe.
ToolRun run(const std::vector<std::string>& arguments) {
    std::string command;
    for (const std::string& argument : arguments)
        command += quoted(argument) + " ";
    ToolRun result;
    FILE* pipe = popen((command + "2>&1").c_str(), "r");
    char buffer[4096];
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.output.append(buffer, got);
    const int status = pclose(pipe);
    // pclose returns a wait status, not an exit code; WEXITSTATUS pulls the code out of it.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class StoreTools : public ::testing::Test, public StoreTableFixture {
protected:
    // The company name has two leading blanks and non-ASCII characters. The tests expect it back
    // unchanged, both through the table and through adt-dump, so neither may trim leading blanks
    // or lose characters on the way to Windows-1252 and back.
    ToolRun makeStoreTable(const std::string& nextBackup, std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {VITRANO_MAKE_STORE_TABLE,
                                              "--company",
                                              "  Mercado Bom Preço – Ltda",
                                              "--tax-id",
                                              "12.345.678/0001-90",
                                              "--next-backup",
                                              nextBackup};
        // Extra options go before the path, which the tool takes as its single positional
        // argument.
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.push_back(tablePath().string());
        return run(arguments);
    }
};

TEST_F(StoreTools, StoreTableMadeByTheToolReadsBackAndDumps) {
    ASSERT_EQ(makeStoreTable("10/12/2026").status, 0);
    auto table = openTable();
    EXPECT_EQ(table->companyName(), "  Mercado Bom Preço – Ltda");
    EXPECT_EQ(table->taxId(), "12.345.678/0001-90");
    EXPECT_EQ(table->nextBackupDateText(), "10/12/2026");

    // Moves the stored date one day, from 10/12/2026 to 11/12/2026. The dump must then show the
    // changed date, proving that it reads the file as the table left it. NomeFantasia and Cidade
    // print empty because make-store-table stores "" for them.
    table->advanceNextBackupDate();
    const ToolRun dump = run({VITRANO_ADT_DUMP, tablePath().string()});
    EXPECT_EQ(dump.status, 0);
    EXPECT_EQ(dump.output, "table " + tablePath().string() +
                               "\n"
                               "column CodLoja autoinc 4\n"
                               "column RazaoSocial cicharacter 60\n"
                               "column NomeFantasia cicharacter 40\n"
                               "column CNPJ character 18\n"
                               "column DataBackup date 4\n"
                               "column Cidade character 40\n"
                               "record 1\n"
                               "CodLoja=1\n"
                               "RazaoSocial=  Mercado Bom Preço – Ltda\n"
                               "NomeFantasia=\n"
                               "CNPJ=12.345.678/0001-90\n"
                               "DataBackup=11/12/2026\n"
                               "Cidade=\n");
    // The test expects --field to find DataBackup given in lower case.
    EXPECT_EQ(run({VITRANO_ADT_DUMP, "--field", "databackup", tablePath().string()}).output, "11/12/2026\n");
}

TEST_F(StoreTools, EmptyDateAndIndexedDate) {
    // With --index, make-store-table also writes an index file that names DataBackup. Advancing
    // must then raise a Failure, and an empty date prints as an empty line.
    ASSERT_EQ(makeStoreTable("", {"--index"}).status, 0);
    EXPECT_EQ(run({VITRANO_ADT_DUMP, "--field", "DataBackup", tablePath().string()}).output, "\n");
    auto table = openTable();
    EXPECT_EQ(table->nextBackupDateText(), "");
    EXPECT_THROW(table->advanceNextBackupDate(), platform::Failure);
}

TEST_F(StoreTools, BadArgumentsAndBadFiles) {
    // 31/02/2026 is no real date, so the tool must exit 2 before writing anything. The next check
    // covers missing --tax-id and --next-backup.
    EXPECT_EQ(makeStoreTable("31/02/2026").status, 2);
    EXPECT_FALSE(std::filesystem::exists(tablePath()));
    EXPECT_EQ(run({VITRANO_MAKE_STORE_TABLE, "--company", "x", tablePath().string()}).status, 2);

    writeText(tablePath(), "not a table");
    const ToolRun dump = run({VITRANO_ADT_DUMP, tablePath().string()});
    EXPECT_EQ(dump.status, 1);
    EXPECT_NE(dump.output.find("is not a table file of this format"), std::string::npos) << dump.output;
    // adt-dump must leave even a file it rejects byte for byte unchanged.
    EXPECT_EQ(fileBytes(tablePath()), "not a table");

    // The second record is damaged: nothing of the first is printed before the failure.
    storeTableWriter().write(tablePath(), {{{"1", "Loja"}}, {{"2", "Outra"}}});
    std::string damaged = fileBytes(tablePath());
    // dataOffset plus recordLength is the first byte of the second record, the one the writer sets
    // to 04 (active) or 05 (deleted). Writing 07 there makes that record unreadable.
    damaged[storeTableWriter().dataOffset() + storeTableWriter().recordLength()] = '\x07';
    writeText(tablePath(), damaged);
    const ToolRun halfway = run({VITRANO_ADT_DUMP, tablePath().string()});
    EXPECT_EQ(halfway.status, 1);
    EXPECT_TRUE(halfway.output.starts_with("adt-dump: Error 7047: the table file '")) << halfway.output;

    ASSERT_EQ(makeStoreTable("10/12/2026").status, 0);
    // An unknown column fails with exit 1 even though the table itself is valid.
    const ToolRun field = run({VITRANO_ADT_DUMP, "--field", "Nada", tablePath().string()});
    EXPECT_EQ(field.status, 1);
    EXPECT_NE(field.output.find("Field 'Nada' not found"), std::string::npos) << field.output;
}

} // namespace
} // namespace vitrano::testing
