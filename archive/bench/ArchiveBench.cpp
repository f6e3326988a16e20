// Builds the backup's archives for one data folder, as a backup run does, and prints only
// the final archive's path and the event loop's pumps: bench/archive-bench.py measures this
// process from outside.
// usage: archive_bench DATA_FOLDER   (VITRANO_ROOT names the installation root)
#include "archive/ArchiveBuilder.h"
#include "platform/FileSystem.h"
#include "platform/Installation.h"

#include <filesystem>
#include <iostream>

namespace {

using namespace vitrano;

// The desktop pieces the stages use: pumps count, failures go to stderr.
struct QuietDesktop final : platform::StatusLine, platform::EventLoop, platform::MessageBoxes {
    std::string current;
    long pumps = 0;
    void setText(const std::string& text) override { current = text; }
    std::string text() const override { return current; }
    void processMessages() override { ++pumps; }
    void requestTermination() override {}
    bool terminationRequested() const override { return false; }
    void showMessageBox(const std::string& text, platform::MessageIcon) override {
        std::cerr << "zip error: " << text << '\n';
    }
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
    archive::ArchiveBuilder builder(store, desktop, desktop, desktop, clock);
    builder.CompactaTabelas();
    builder.LimpaPastaTemporaria();
    builder.CompactaArquivosXML();
    builder.MontaBackupFinal();
    std::cout << builder.ZipFileName() << '\n' << "event loop pumps: " << desktop.pumps << '\n';
    return 0;
}
