// Appends sales to a table of salesTable()'s layout as the point of sale does while the agent copies
// it, a process of its own, until a stop file appears, a batch every PAUSE-MICROSECONDS:
//   table_writer TABLE RECORDS READY-FILE STOP-FILE PAUSE-MICROSECONDS|hold
// RECORDS is how many the table holds at the start. The ready file appears once the table is open.
// Batches of 1 to 7 records go in, their bytes in two writes that may end inside a record, and the
// header's record count is rewritten before the bytes for one batch and after them for the next: a
// copy made meanwhile holds fewer or more records than its header counts. "hold" writes nothing.
#include "archive/DeclaredSize.h"
#include "archive/tests/PointOfSaleFile.h"
#include "archive/tests/SalesTable.h"
#include "platform/Environment.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

using namespace vitrano::testing;

int main(int argc, char** argv) {
    const std::vector<std::string> args = vitrano::platform::commandLineArguments(argc, argv);
    if (args.size() != 6) {
        std::cerr << "usage: table_writer TABLE RECORDS READY-FILE STOP-FILE PAUSE-MICROSECONDS|hold\n";
        return 2;
    }
    try {
        PointOfSaleFile table(args[1]);
        std::uint32_t count = static_cast<std::uint32_t>(std::stoul(args[2]));
        const std::filesystem::path stop = vitrano::platform::fsPath(args[4]);
        const bool hold = args[5] == "hold";
        const std::chrono::microseconds pause(hold ? 10'000 : std::stol(args[5]));
        std::ofstream(vitrano::platform::fsPath(args[3])) << "ready";

        const AdtWriter layout = salesTable();
        // Paced by the clock rather than by the pauses, which last longer than asked on some systems
        // and shorter on others.
        const auto started = std::chrono::steady_clock::now();
        for (std::uint32_t batch = 0; !std::filesystem::exists(stop); ++batch) {
            std::this_thread::sleep_until(started + pause * batch);
            if (hold)
                continue;
            const std::uint32_t added = 1 + batch % 7;
            std::string records;
            for (std::uint32_t i = 0; i < added; ++i)
                records += saleRecord(count + i);
            const std::uint64_t end = layout.dataOffset() + std::uint64_t{layout.recordLength()} * count;
            const std::size_t firstPart = records.size() / 2 + 3;
            const bool countFirst = batch % 2 == 1;
            if (countFirst)
                table.write(vitrano::archive::kTableRecordCountAt, littleEndian32(count + added));
            table.write(end, std::string_view(records).substr(0, firstPart));
            table.write(end + firstPart, std::string_view(records).substr(firstPart));
            if (!countFirst)
                table.write(vitrano::archive::kTableRecordCountAt, littleEndian32(count + added));
            count += added;
        }
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "table_writer: " << failure.what() << "\n";
        return 1;
    }
}
