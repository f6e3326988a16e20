// Builds the backup's archives for one data folder, as a backup run does, and prints only
// the final archive's path, the event loop's pumps and the longest wait between two pumps in
// each step (the tables archive is written in the last tables step, the XML and final archives in
// the receipts step): bench/archive-bench.py measures this process from outside.
// usage: archive_bench DATA_FOLDER   (VITRANO_ROOT names the installation root)
#include "archive/ArchiveBuilder.h"
#include "config/Installation.h"
#include "platform/FileSystem.h"
#include "store/AdtFormat.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <utility>
#include <vector>

namespace {

using namespace vitrano;

// The event loop the stages pump: pumps count, the longest wait between two is noted for each
// step.
struct QuietLoop final : platform::EventLoop {
    using Clock = std::chrono::steady_clock;
    std::string current;
    long pumps = 0;
    Clock::time_point lastPump = Clock::now();
    std::vector<std::pair<std::string, Clock::duration>> longestWaits; // in the order begun
    void stepBegan(archive::ArchiveStep step) {
        current = archive::stepName(step);
        if (std::none_of(longestWaits.begin(), longestWaits.end(),
                         [&](const auto& w) { return w.first == current; }))
            longestWaits.push_back({current, {}});
    }
    void processMessages() override {
        const Clock::time_point now = Clock::now();
        for (auto& [status, longest] : longestWaits)
            if (status == current && pumps > 0)
                longest = std::max(longest, now - lastPump);
        ++pumps;
        lastPump = now;
    }
    void requestTermination() override {}
    bool terminationRequested() const override { return false; }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: archive_bench DATA_FOLDER\n";
        return 2;
    }
    std::filesystem::create_directories(platform::fsPath(config::stagingFolder()));
    QuietLoop loop;
    const std::string dataFolder = argv[1];
    platform::SystemClock clock;
    archive::ArchiveBuilder builder(
        {[&] { return dataFolder; }, [] { return std::string("Mercado Bom Preço Ltda"); }},
        [&](archive::ArchiveStep step) { loop.stepBegan(step); }, loop, clock, store::adtDeclaredFileSize);
    builder.writeTablesArchive();
    builder.cleanStagedTables();
    builder.writeReceiptsArchive();
    builder.writeFinalArchive();
    for (const vitrano::platform::Failure& file : builder.leftOut())
        std::cerr << "left out: " << file.what() << '\n';
    if (builder.finalArchive() != archive::FinalArchive::ThisRuns)
        return 1;
    std::cout << builder.finalArchivePath() << '\n' << "event loop pumps: " << loop.pumps << '\n';
    for (const auto& [step, longest] : loop.longestWaits)
        std::cout << "longest wait between pumps (ms): "
                  << std::chrono::duration<double, std::milli>(longest).count() << " during \"" << step
                  << "\"\n";
    return 0;
}
