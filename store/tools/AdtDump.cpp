// adt-dump: shows a table file of the engine's format, for support staff and scripts.
#include "platform/Environment.h"
#include "platform/Failure.h"
#include "store/AdtTable.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Printed to standard output for --help (exit 0), and to standard error for bad arguments (exit
// 2).
constexpr const char* kUsage =
    "Usage: adt-dump [--field NAME] FILE\n"
    "\n"
    "Shows a table file (.adt) without changing it. Output is UTF-8, one item per line:\n"
    "  table FILE\n"
    "  column NAME TYPE LENGTH        one line per column, in file order\n"
    "  record N                       each active (not deleted) record, N counted from 1 in file order\n"
    "  NAME=VALUE                     its values, one line per column\n"
    "Dates show as dd/MM/yyyy, character values without their trailing blanks; an empty (NULL)\n"
    "value shows as nothing after \"=\".\n"
    "\n"
    "With --field NAME only that column's value in the first active record is printed (an empty\n"
    "line when the table has no active record), e.g. adt-dump --field DataBackup CadLojas.adt.\n"
    "Exit status 0 on success, 1 with a message on standard error when the file is missing or damaged.\n";

using vitrano::store::AdtTable;

// The whole text is built before anything is printed: a table found damaged halfway prints
// nothing but the failure.
std::string dumpAll(const AdtTable& table) {
    using namespace vitrano::store;
    // Record numbers count every slot, deleted ones included, so they match file positions. When
    // the second slot is deleted, the output shows "record 1" and then "record 3".
    std::string out = "table " + table.path() + "\n";
    for (const AdtColumn& column : table.columns())
        out += "column " + column.name + " " + adtTypeName(column.type) + " " +
               std::to_string(column.length) + "\n";
    for (std::uint32_t record = 0; record < table.header().recordCount; ++record) {
        const std::string bytes = table.readRecord(record);
        // Deleted records are skipped. The record index and path are passed so that any failure
        // raised here can name the damaged file.
        if (!isActiveAdtRecord(bytes, record, table.path()))
            continue;
        out += "record " + std::to_string(record + 1) + "\n";
        for (const AdtColumn& column : table.columns())
            out += column.name + "=" + adtValueText(bytes, column) + "\n";
    }
    return out;
}

std::string dumpField(const AdtTable& table, const std::string& name) {
    // The column is looked up before any record is read, so an unknown name fails even when the
    // table has no active record.
    const vitrano::store::AdtColumn& column = table.column(name);
    std::string bytes;
    if (!table.firstActiveRecord(&bytes))
        return "\n";
    return vitrano::store::adtValueText(bytes, column) + "\n";
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = vitrano::platform::commandLineArguments(argc, argv);
    std::string field, file;
    // At most one file is accepted. A second file, an unknown "--" option, or --field given
    // without a following value prints the usage and returns 2.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& argument = args[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argument == "--field" && i + 1 < args.size())
            field = args[++i];
        else if (file.empty() && !argument.starts_with("--"))
            file = argument;
        else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (file.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Nothing goes to standard output until the whole text has been built. A Failure from opening
    // or reading therefore yields only the prefixed message on standard error and exit 1.
    try {
        const AdtTable table(file);
        const std::string out = field.empty() ? dumpAll(table) : dumpField(table, field);
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    } catch (const vitrano::platform::Failure& failure) {
        std::fprintf(stderr, "adt-dump: %s\n", failure.what());
        return 1;
    }
}
