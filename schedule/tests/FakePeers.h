#pragma once

#include "archive/ArchiveStages.h"
#include "config/Installation.h"
#include "crm/DestinationLookup.h"
#include "ftp/Upload.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/InternetConnection.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vitrano::testing {

struct FakeInternet final : platform::InternetConnection {
    bool online = true;
    bool connected() override { return online; }
};

// Archive stages that note themselves in the log and write the archives' files.
struct FakeArchives final : archive::ArchiveStages {
    explicit FakeArchives(std::vector<std::string>& l) : log(l) {}
    std::vector<std::string>& log; // where the fake notes what it does, beside the events
    std::string finalName = "BACKUP_Vitrano_10122026_MercadoBomPreçoLtda.zip";
    std::function<void(const std::string& stage)> during; // runs inside each stage
    bool writesTables = true; // false: the tables archive fails, as after a zip error

    void writeTablesArchive() override {
        stage("tables");
        final = archive::FinalArchive::None;
        if (writesTables)
            write("DADOS.zip");
        else if (!failure)
            failure = "Cannot write DADOS.zip: No space left on device";
    }
    void cleanStagedTables() override { stage("cleanup"); }
    void writeReceiptsArchive() override {
        stage("receipts");
        write("XML.zip");
    }
    void writeFinalArchive() override {
        stage("final");
        if (!writesTables)
            return;
        final = keeps;
        if (final != archive::FinalArchive::ThisRuns)
            return;
        if (writeFinal)
            writeFinal(config::stagingPrefix() + finalName);
        else
            write(finalName);
    }
    std::string finalArchivePath() const override { return config::stagingPrefix() + finalName; }
    archive::FinalArchive finalArchive() const override { return final; }
    std::vector<platform::Failure> leftOut() const override {
        std::vector<platform::Failure> files;
        for (const std::string& file : missing)
            files.emplace_back(platform::FailureKind::FileUnreadable, file, platform::FailureFacts{.subject = file});
        return files;
    }
    std::optional<platform::Failure> archiveFailure() const override {
        if (!failure)
            return std::nullopt;
        return platform::Failure(platform::FailureKind::Archive, *failure,
                                 {.subject = config::stagingPrefix() + "DADOS.zip", .ownWords = "No space left on device"});
    }
    std::vector<std::string> tablesCutToHeader() const override { return cut; }
    archive::ArchiveInput measureInput() const override { return input; }
    std::string todaysArchiveName() const override { return finalName; }
    archive::ArchiveInput input; // what the data folder holds to archive
    std::vector<std::string> missing; // the files the archives lack, as the builder would log them
    std::optional<std::string> failure;
    std::vector<std::string> cut;
    // What stands under the final name after the final stage: this run's archive unless the tables
    // archive failed or `final` says otherwise.
    archive::FinalArchive keeps = archive::FinalArchive::ThisRuns;
    std::function<void(const std::string& path)> writeFinal; // in place of a file that only names it

private:
    archive::FinalArchive final = archive::FinalArchive::None;

    void stage(const std::string& name) {
        log.push_back("stage: " + name);
        if (during)
            during(name);
    }
    static void write(const std::string& name) {
        std::filesystem::create_directories(config::stagingFolder());
        std::ofstream(platform::fsPath(config::stagingPrefix() + name)) << "zip " << name;
    }
};

struct FakeLookup final : crm::DestinationLookup {
    explicit FakeLookup(std::vector<std::string>& l) : log(l) {}
    std::vector<std::string>& log; // where the fake notes what it does, beside the events
    std::string folder = "lojas/mercado";
    bool fail = false;
    bool open = false;
    std::string lookup(const std::function<std::string()>& readTaxId) override {
        log.push_back("lookup: " + readTaxId());
        if (fail)
            throw platform::Failure("Unable to complete network request to host \"127.0.0.1\"");
        open = true;
        return folder;
    }
    std::string remoteFolder() override { return folder; }
    void close() override {
        log.push_back("lookup closed");
        open = false;
    }
};

// An upload that ends as told, telling its progress as the real one does.
struct FakeUpload final : ftp::Upload {
    explicit FakeUpload(std::vector<std::string>& l) : log(l) {}
    std::vector<std::string>& log; // where the fake notes what it does, beside the events
    enum class Ending { Completed, Failed, NotConnected, Raises } ending = Ending::Completed;
    std::function<void()> during;
    bool open = false;

    ftp::UploadOutcome run(const std::string& archive, const std::string& folder, bool complete,
                           ftp::UploadProgress& progress) override {
        log.push_back("upload: " + archive + " -> " + folder + (complete ? "" : " (incomplete)"));
        if (ending == Ending::Raises) {
            open = true; // as after a failed size request
            throw platform::Failure("Connection refused.");
        }
        if (ending == Ending::NotConnected)
            return ftp::UploadOutcome::NotConnected;
        progress.uploadConnected();
        progress.sending();
        if (during)
            during();
        if (ending == Ending::Failed) {
            progress.transferEnded(ftp::TransferEnding::Failed);
            return ftp::UploadOutcome::Failed;
        }
        progress.transferEnded(complete ? ftp::TransferEnding::Sent : ftp::TransferEnding::SentIncomplete);
        return ftp::UploadOutcome::Completed;
    }
    ftp::TransferReport lastTransfer() const override {
        if (ending == Ending::Completed)
            return ftp::TransferReport{.bytesSent = 1234};
        return ftp::TransferReport{.failure = platform::Failure(platform::FailureKind::Transfer, "Permission denied.",
                                                               {.ownWords = "Permission denied."})};
    }
    bool connected() const override { return open; }
    void quit() override {
        log.push_back("ftp quit");
        open = false;
    }
    void abandon() override {
        log.push_back("ftp abandoned");
        open = false;
    }
};

} // namespace vitrano::testing
