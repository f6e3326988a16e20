// Builds the backup's archives for one data folder, as a backup run does, and prints only
// the final archive's path, the event loop's pumps and the longest wait between two pumps under
// each status shown (the tables archive is written under the last table status, the XML and final
// archives under the XML status): bench/archive-bench.py measures this process from outside.
// usage: archive_bench DATA_FOLDER   (VITRANO_ROOT names the installation root)
#include "archive/ArchiveBuilder.h"
#include "platform/FileSystem.h"
#include "platform/Installation.h"
#include "store/AdtFormat.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <utility>
#include <vector>

namespace {

using namespace vitrano;

// The desktop pieces the stages use: pumps count, the longest wait between two is noted for
// each status shown.
struct QuietDesktop final : platform::StatusLine, platform::EventLoop {
    using Clock = std::chrono::steady_clock;
    std::string current;
    long pumps = 0;
    Clock::time_point lastPump = Clock::now();
    std::vector<std::pair<std::string, Clock::duration>> longestWaits; // in the order shown
    void setText(const std::string& text) override {
        current = text;
        if (std::none_of(longestWaits.begin(), longestWaits.end(),
                         [&](const auto& w) { return w.first == text; }))
            longestWaits.push_back({text, {}});
    }
    std::string text() const override { return current; }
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

// The store record of a shop whose data folder is given.
struct BenchStore final : store::StoreTable {
    explicit BenchStore(std::string folder) : folder_(std::move(folder)) {}
    void open() override {}
    void close() override {}
    bool isOpen() const override { return true; }
    platform::Date nextBackupDate() override { return {}; }
    std::string nextBackupDateText() override { return {}; }
    std::string companyName() override { return "Mercado Bom Preço Ltda"; }
    std::string taxId() override { return "12.345.678/0001-90"; }
    void advanceNextBackupDate() override {}
    std::string dataFolder() const override { return folder_; }

private:
    std::string folder_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: archive_bench DATA_FOLDER\n";
        return 2;
    }
    std::filesystem::create_directories(platform::fsPath(platform::stagingFolder()));
    QuietDesktop desktop;
    BenchStore store(argv[1]);
    platform::SystemClock clock;
    archive::ArchiveBuilder builder(store, desktop, desktop, clock, store::adtDeclaredFileSize);
    builder.CompactaTabelas();
    builder.LimpaPastaTemporaria();
    builder.CompactaArquivosXML();
    builder.MontaBackupFinal();
    for (const std::string& file : builder.leftOut())
        std::cerr << "left out: " << file << '\n';
    if (builder.finalArchive() != archive::FinalArchive::ThisRuns)
        return 1;
    std::cout << builder.ZipFileName() << '\n' << "event loop pumps: " << desktop.pumps << '\n';
    for (const auto& [status, longest] : desktop.longestWaits)
        std::cout << "longest wait between pumps (ms): "
                  << std::chrono::duration<double, std::milli>(longest).count() << " during \"" << status
                  << "\"\n";
    return 0;
}
