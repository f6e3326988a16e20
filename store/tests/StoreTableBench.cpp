// One scheduler tick's worth of store table work, repeated: open the table, read the next backup
// date, the company name and the tax id, close. Prints the mean and median time per tick (the
// goal is under 1 ms).
//
//   store_table_bench [ITERATIONS]      (default 10000)
#include "StoreTableFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>

int main(int argc, char** argv) {
    using Clock = std::chrono::steady_clock;
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;

    vitrano::testing::StoreTableFixture fixture;
    fixture.writeStoreRecord("Mercado Bom Preço Ltda", "12.345.678/0001-90", "10/12/2026");
    auto table = fixture.makeTable();

    std::vector<double> micros;
    micros.reserve(iterations);
    std::size_t checksum = 0;
    for (int i = 0; i < iterations; ++i) {
        const auto start = Clock::now();
        table->open();
        checksum += static_cast<std::size_t>(table->nextBackupDate().julianDay());
        checksum += table->companyName().size() + table->taxId().size();
        table->close();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    const double mean = std::accumulate(micros.begin(), micros.end(), 0.0) / iterations;
    std::printf("store table tick (open, date, company, tax id, close), %d iterations:\n", iterations);
    std::printf("  mean %.1f us, median %.1f us, 99th percentile %.1f us, max %.1f us (checksum %zu)\n", mean,
                micros[micros.size() / 2], micros[micros.size() * 99 / 100], micros.back(), checksum);
    return 0;
}
