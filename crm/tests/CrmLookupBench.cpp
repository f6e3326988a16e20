// Lookup time over a large customer table when the shop is the first customer and when its tax id
// is missing (either way every row comes over the network: the lookup counts the rows that match),
// and the process's peak memory during the missing case, for a tenth of the customers and for all
// of them: the peak should not grow with the table.
//
//   crm_lookup_bench [CUSTOMERS]      (default 100000)
//
// Uses the Firebird server on 127.0.0.1:3050, or starts a private one for the run
// (tools/firebird-server.sh) and stops it afterwards.
#include "CrmTestDatabase.h"
#include "crm/CrmLookup.h"
#include "tests/support/FakeStoreTable.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

const std::string storeTaxId = "00000000000001";

// A server of the benchmark's own while none runs; stopped by the destructor.
class BenchServer {
public:
    BenchServer() {
        if (vitrano::testing::missingFirebirdServer().empty())
            return;
        folder_ = std::filesystem::temp_directory_path() / "vitrano-crm-bench-server";
        if (std::system(command("start").c_str()) != 0)
            throw std::runtime_error("cannot start a Firebird server");
    }
    ~BenchServer() {
        if (!folder_.empty() && std::system(command("stop").c_str()) == 0)
            std::filesystem::remove_all(folder_);
    }

private:
    std::string command(const char* action) const {
        return std::string(VITRANO_SOURCE_DIR) + "/tools/firebird-server.sh " + action + " " +
               folder_.string();
    }
    std::filesystem::path folder_;
};

// Customers with the columns a CRM keeps (SELECT * brings all of them) and one settings row each;
// customer 1 (tax id 00000000000001) comes first.
std::string crm(int customers) {
    return "CREATE TABLE cadclientes (codcliente INTEGER, nome VARCHAR(60), fantasia VARCHAR(60), cpfcnpj "
           "VARCHAR(18), ie VARCHAR(20), endereco VARCHAR(80), bairro VARCHAR(40), cidade VARCHAR(40), uf "
           "CHAR(2), "
           "cep CHAR(9), fone VARCHAR(20), email VARCHAR(80), cadastro DATE, limite NUMERIC(15,2), obs BLOB "
           "SUB_TYPE "
           "TEXT);\n"
           "CREATE TABLE cadclientesapp (codcliente INTEGER, versao VARCHAR(20), caminhobkp VARCHAR(60), "
           "ultimoacesso TIMESTAMP);\n"
           "COMMIT;\n"
           "SET TERM ^ ;\n"
           "EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN\n"
           "  WHILE (i <= " +
           std::to_string(customers) +
           ") DO BEGIN\n"
           "    INSERT INTO cadclientes VALUES (:i, 'Comércio de Alimentos ' || :i || ' Ltda', 'Mercado ' || "
           ":i,\n"
           "      LPAD(:i, 14, '0'), LPAD(:i, 12, '0'), 'Rua das Palmeiras, ' || :i, 'Centro', 'São Paulo', "
           "'SP',\n"
           "      '01001-000', '(11) 3333-' || LPAD(MOD(:i, 10000), 4, '0'), 'contato' || :i || "
           "'@exemplo.com.br',\n"
           "      DATE '2015-01-01' + MOD(:i, 3000), MOD(:i, 1000) * 10.5, 'Cliente desde a implantação');\n"
           "    INSERT INTO cadclientesapp VALUES (:i, '3.1.' || MOD(:i, 50), 'clientes/' || :i, "
           "CURRENT_TIMESTAMP);\n"
           "    i = i + 1;\n"
           "  END\n"
           "END^\n"
           "SET TERM ; ^\n";
}

long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field))
            return std::atol(line.c_str() + std::string(field).size());
    return -1;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
bool resetPeakMemory() {
    return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5");
}

double millisecondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void measure(int customers) {
    const auto created = Clock::now();
    vitrano::testing::CrmTestDatabase database(crm(customers));
    std::printf("%7d customers (database built in %.1f s)\n", customers,
                std::chrono::duration<double>(Clock::now() - created).count());

    vitrano::crm::CrmLookup lookup(database.settings());
    vitrano::testing::FakeStoreTable store;
    store.opened = true;
    std::string folder;

    store.cnpj = storeTaxId;
    double ms = millisecondsOf([&] { folder = lookup.lookup(taxIdOf(store)); });
    std::printf("  first row, connecting:        %8.1f ms  -> \"%s\"\n", ms, folder.c_str());
    ms = millisecondsOf([&] { folder = lookup.lookup(taxIdOf(store)); });
    std::printf("  first row, connected:         %8.1f ms  -> \"%s\"\n", ms, folder.c_str());

    store.cnpj = "99.999.999/9999-99";
    const long residentBefore = statusKilobytes("VmRSS:");
    const bool peakReset = resetPeakMemory();
    ms = millisecondsOf([&] { folder = lookup.lookup(taxIdOf(store)); });
    const long peak = statusKilobytes("VmHWM:");
    std::printf("  missing tax id, whole table:  %8.1f ms  -> \"%s\" (%.0f rows/s)\n", ms, folder.c_str(),
                customers / (ms / 1000));
    if (peakReset)
        std::printf("  memory: resident %ld KiB before, peak %ld KiB during the scan (+%ld KiB)\n",
                    residentBefore, peak, peak - residentBefore);
    else
        std::printf("  memory: peak resident size cannot be reset here; peak so far %ld KiB\n", peak);
    lookup.close();
}

} // namespace

int main(int argc, char** argv) {
    const int customers = argc > 1 ? std::atoi(argv[1]) : 100000;
    try {
        BenchServer server;
        measure(customers / 10);
        measure(customers);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "crm_lookup_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
