// make-store-table: writes a store table (CadLojas.adt) with one store record, for tests and demos.
#include "platform/Environment.h"
#include "store/tools/AdtWriter.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: make-store-table --company TEXT --tax-id TEXT --next-backup dd/MM/yyyy|\"\" [--index] FILE\n"
    "\n"
    "Writes FILE (normally CadLojas.adt) as a table with the store table's usual columns\n"
    "(CodLoja, RazaoSocial, NomeFantasia, CNPJ, DataBackup, Cidade) and one active record holding\n"
    "the given company name (RazaoSocial), tax id (CNPJ) and next backup date (DataBackup; \"\" for\n"
    "an empty date). Arguments are UTF-8; texts are stored in Windows-1252. An existing FILE is\n"
    "replaced. With --index an index file beside it (same name, .adi) names DataBackup, which makes\n"
    "the agent refuse to change the date in place.\n";

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = vitrano::platform::commandLineArguments(argc, argv);
    std::optional<std::string> company, taxId, nextBackup;
    std::string file;
    bool index = false;
    // Options may come in any order, and a repeated option keeps its last value. A value-taking
    // option given last has no value and reaches the usage error, because it starts with "--".
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& argument = args[i];
        const bool hasValue = i + 1 < args.size();
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argument == "--company" && hasValue)
            company = args[++i];
        else if (argument == "--tax-id" && hasValue)
            taxId = args[++i];
        else if (argument == "--next-backup" && hasValue)
            nextBackup = args[++i];
        else if (argument == "--index")
            index = true;
        else if (file.empty() && !argument.starts_with("--"))
            file = argument;
        else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    // std::optional tells an absent option from an empty value, so --next-backup "" is accepted as
    // an empty date, while a missing option is rejected.
    if (!company || !taxId || !nextBackup || file.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The date is checked before anything is written, so a bad date leaves no file behind.
    if (!vitrano::testing::parseDateText(*nextBackup)) {
        std::fprintf(stderr, "make-store-table: '%s' is not a date in the form dd/MM/yyyy\n",
                     nextBackup->c_str());
        return 2;
    }
    try {
        vitrano::testing::storeTableWriter().write(vitrano::platform::fsPath(file),
                                                   {{{"1", *company, "", *taxId, *nextBackup, ""}}});
        if (index) {
            // The extension is replaced only when the last dot comes after the last '/'.
            // "data/CadLojas.adt" gives "data/CadLojas.adi", while "my.dir/CadLojas" gives
            // "my.dir/CadLojas.adi".
            const std::size_t dot = file.rfind('.');
            const std::size_t slash = file.rfind('/');
            const std::string base = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                                         ? file
                                         : file.substr(0, dot);
            vitrano::testing::AdtWriter::writeIndex(vitrano::platform::fsPath(base + ".adi"), {"DataBackup"});
        }
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "make-store-table: %s\n", failure.what());
        return 1;
    }
}
