#include "archive/ArchiveBuilder.h"

#include "archive/Completeness.h"
#include "config/Installation.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/ScopeExit.h"
#include "platform/SystemPaths.h"
#include "platform/Thread.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <future>
#include <string_view>
#include <utility>

namespace vitrano::archive {
namespace {

// Puts a copy of source under target's name through target's candidate name, so that a copy cut
// short never stands under it; false, target as it was, when the copy or the rename fails.
bool copyThrough(const std::string& source, const std::string& target) {
    const std::string candidate = target + kFinalCandidateSuffix;
    try {
        platform::copyFileReplacing(source, candidate);
    } catch (const platform::Failure&) {
        return false;
    }
    if (platform::renameReplacing(candidate, target)) {
        platform::removeFile(candidate);
        return false;
    }
    return true;
}

// The last part of a path, whichever separator it uses.
std::string fileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The federative units whose postal-code tables "Cep_" + code stay out of the tables archive.
constexpr std::array<std::string_view, 27> kCepUnits = {"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO",
                                                        "MA", "MG", "MS", "MT", "PA", "PB", "PE", "PI", "PR",
                                                        "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"};

// A table pattern with the exact extension its CEP tables carry and the step it begins.
struct TablePattern {
    std::string_view pattern;
    std::string_view cepExtension;
    ArchiveStep step;
};

constexpr std::array<TablePattern, 3> kTablePatterns = {{
    {"*.ADT", ".ADT", ArchiveStep::TablesAdt},
    {"*.ADI", ".adi", ArchiveStep::TablesAdi},
    {"*.ADM", ".ADM", ArchiveStep::TablesAdm},
}};

constexpr char kXmlFolder[] = "XML";
constexpr char kXmlPattern[] = "*.xml";

// Compared exactly and with case, as the name comes from the directory search.
bool isCepTable(const std::string& name, std::string_view cepExtension) {
    return std::any_of(kCepUnits.begin(), kCepUnits.end(), [&](std::string_view unit) {
        return name == "Cep_" + std::string(unit) + std::string(cepExtension);
    });
}

bool cannotBeInWindowsFileName(char c) {
    return static_cast<unsigned char>(c) < 0x20 ||
           std::string_view(" \\/:*?\"<>|").find(c) != std::string_view::npos;
}

// Copies a table on a thread of its own, at background priority like the compression, while the
// window's thread keeps its event loop running: the largest tables take longer to copy than the
// window may wait, and a table still being written is copied again until it settles. A copy done
// within the first wait, as nearly all are, lets the event loop run no more often than before. The
// exit command during a copy waits for its end, so that no copy is left running.
TableCopy copyWhileTheWindowAnswers(const std::string& source, const std::string& target,
                                    const DeclaredSize& declaredSize, const TableCopyLimits& limits,
                                    platform::EventLoop& eventLoop) {
    constexpr std::chrono::milliseconds kFirstWait{80}, kWait{20};
    std::future<TableCopy> copy = std::async(std::launch::async, [&] {
        platform::enterBackgroundPriority();
        return copySettledTable(source, target, declaredSize, limits);
    });
    {
        const platform::ScopeFail copyEnded([&copy] { copy.wait(); });
        for (auto wait = kFirstWait; copy.wait_for(wait) != std::future_status::ready; wait = kWait)
            eventLoop.processMessages();
    }
    return copy.get();
}

// A table the tables archive takes: a file, and not one of the postal-code tables.
bool isArchivedTable(const platform::DirectoryEntry& entry, const TablePattern& table) {
    return !entry.isDirectory && !isCepTable(entry.name, table.cepExtension);
}

// The receipts' subfolder, named as Windows finds it: "XML" in any case.
std::string xmlFolderName(const std::string& dataFolder) {
    for (const platform::DirectoryEntry& entry : platform::findEntries(dataFolder, kXmlFolder))
        if (entry.isDirectory && entry.name == kXmlFolder)
            return entry.name;
    for (const platform::DirectoryEntry& entry : platform::findEntries(dataFolder, kXmlFolder))
        if (entry.isDirectory)
            return entry.name;
    return kXmlFolder;
}

// Staged copies are deleted by name: were the data folder the staging folder itself (an alias
// naming it, or a link to it), the shop's own tables would be deleted with them.
void refuseStagingFolderAsDataFolder(const std::string& dataFolder) {
    std::error_code error;
    if (std::filesystem::equivalent(platform::fsPath(dataFolder), platform::fsPath(config::stagingFolder()),
                                    error))
        throw platform::Failure(platform::FailureKind::DataFolder,
                                "The data folder \"" + dataFolder + "\" is the backup's staging folder \"" +
                                    config::stagingFolder() +
                                    "\": its tables are left untouched and no backup is made",
                                {.subject = dataFolder});
}

} // namespace

std::string finalArchiveName(const platform::Date& today, const std::string& companyName) {
    std::string date = today.text();
    std::erase(date, '/');
    std::string company = companyName;
    std::erase_if(company, cannotBeInWindowsFileName);
    const std::string prefix = "BACKUP_Vitrano_" + date + "_", suffix = ".zip";
    // Characters, not bytes: a UTF-8 sequence is never cut in half.
    std::size_t characters = prefix.size() + suffix.size(), end = 0;
    while (end < company.size() && characters < kFinalArchiveNameLimit) {
        ++end;
        while (end < company.size() && (static_cast<unsigned char>(company[end]) & 0xC0) == 0x80)
            ++end;
        ++characters;
    }
    return prefix + company.substr(0, end) + suffix;
}

ArchiveBuilder::ArchiveBuilder(ShopSource shop, std::function<void(ArchiveStep)> stepBegan,
                               platform::EventLoop& eventLoop, const platform::Clock& clock,
                               DeclaredSize declaredSize, TableCopyLimits copyLimits)
    : shop_(std::move(shop)), stepBegan_(std::move(stepBegan)), eventLoop_(eventLoop), clock_(clock),
      declaredSize_(std::move(declaredSize)), copyLimits_(copyLimits),
      zipWriter_([&eventLoop] { eventLoop.processMessages(); }) {}

void ArchiveBuilder::writeTablesArchive() {
    leftOut_.clear();
    filesLeftOut_ = 0;
    namesLeftOut_.clear();
    archiveFailure_.reset();
    cutToHeader_.clear();
    checked_.clear();
    finalArchive_ = FinalArchive::None;
    const std::string dataFolder = shop_.dataFolder();
    refuseStagingFolderAsDataFolder(dataFolder);
    archivePath_ = config::stagingPrefix() + kTablesArchive;
    std::vector<std::string> files;
    bool anyTable = false;
    stepBegan_(kTablePatterns.front().step);
    for (const TablePattern& table : kTablePatterns) {
        const auto entries = platform::findEntries(dataFolder, std::string(table.pattern));
        if (&table != &kTablePatterns.front())
            stepBegan_(table.step);
        for (const platform::DirectoryEntry& entry : entries) {
            eventLoop_.processMessages();
            if (!isArchivedTable(entry, table))
                continue;
            anyTable = true;
            if (const std::optional<std::string> staged = stageTable(dataFolder, entry.name))
                files.push_back(*staged);
        }
    }
    // Named for what went wrong, not for the empty list it left.
    if (!anyTable) {
        archiveFailed(platform::Failure(platform::FailureKind::DataFolder,
                                        "The data folder " + dataFolder + " holds no tables (*.ADT, *.ADI, *.ADM): " +
                                            archivePath_ + " is not written",
                                        {.subject = dataFolder}));
    } else if (files.empty()) {
        std::vector<std::string> tables;
        for (const platform::Failure& table : leftOut_)
            tables.push_back(table.facts().subject);
        archiveFailed(platform::Failure(platform::FailureKind::FilesLeftOut,
                                        "No table could be copied into the staging folder " +
                                            config::stagingFolder() + ": " + leftOut_.front().what(),
                                        {.subject = archivePath_, .files = tables}));
    }
    else {
        writeChecked(kTablesArchive, files);
    }
}

std::optional<std::string> ArchiveBuilder::stageTable(const std::string& dataFolder,
                                                      const std::string& name) {
    const std::string staged = config::stagingPrefix() + name;
    // The staged name is cleared first, so that a failed copy never leaves an older table to be
    // archived in place of the current one.
    platform::removeFile(staged);
    try {
        const TableCopy copy = copyWhileTheWindowAnswers(platform::joinPath(dataFolder, name), staged,
                                                         declaredSize_, copyLimits_, eventLoop_);
        if (copy.cutToHeader)
            cutToHeader_.push_back(name);
    } catch (const platform::Failure& failure) {
        leftOut_.push_back(failure.as(platform::FailureKind::FileUnreadable, failure.what(),
                                      platform::joinPath(dataFolder, name)));
        ++filesLeftOut_;
        namesLeftOut_.push_back(name);
        return std::nullopt;
    }
    return staged;
}

void ArchiveBuilder::cleanStagedTables() {
    const std::string dataFolder = shop_.dataFolder();
    refuseStagingFolderAsDataFolder(dataFolder);
    for (const TablePattern& table : kTablePatterns) {
        const auto entries = platform::findEntries(dataFolder, std::string(table.pattern));
        if (&table == &kTablePatterns.front())
            stepBegan_(ArchiveStep::Cleanup);
        for (const platform::DirectoryEntry& entry : entries) {
            eventLoop_.processMessages();
            if (!entry.isDirectory)
                platform::removeFile(config::stagingPrefix() + entry.name);
        }
    }
}

void ArchiveBuilder::writeReceiptsArchive() {
    stepBegan_(ArchiveStep::Receipts);
    archivePath_ = config::stagingPrefix() + kXmlArchive;
    std::vector<std::string> files;
    const std::string dataFolder = shop_.dataFolder();
    const std::string xmlFolder = platform::joinPath(dataFolder, xmlFolderName(dataFolder));
    for (const platform::DirectoryEntry& entry : platform::findEntries(xmlFolder, kXmlPattern)) {
        eventLoop_.processMessages();
        if (!entry.isDirectory)
            files.push_back(platform::joinPath(xmlFolder, entry.name));
    }
    if (!files.empty())
        writeChecked(kXmlArchive, files);
}

ArchiveInput ArchiveBuilder::measureInput() const {
    const auto sizeOf = [](const std::string& path) -> std::uint64_t {
        std::error_code missing;
        const auto size = std::filesystem::file_size(platform::fsPath(path), missing);
        return missing ? 0 : size;
    };
    ArchiveInput input;
    const std::string dataFolder = shop_.dataFolder();
    for (const TablePattern& table : kTablePatterns)
        for (const platform::DirectoryEntry& entry :
             platform::findEntries(dataFolder, std::string(table.pattern)))
            if (isArchivedTable(entry, table))
                input.tableBytes += sizeOf(platform::joinPath(dataFolder, entry.name));
    const std::string xmlFolder = platform::joinPath(dataFolder, xmlFolderName(dataFolder));
    for (const platform::DirectoryEntry& entry : platform::findEntries(xmlFolder, kXmlPattern))
        if (!entry.isDirectory)
            input.receiptBytes += sizeOf(platform::joinPath(xmlFolder, entry.name));
    return input;
}

std::string ArchiveBuilder::todaysArchiveName() const {
    return finalArchiveName(clock_.now().date, shop_.companyName());
}

void ArchiveBuilder::writeFinalArchive() {
    archivePath_.clear(); // forgotten first: a failure reading the company leaves no stale name
    finalArchive_ = FinalArchive::None;
    const std::string archive = config::stagingPrefix() + todaysArchiveName();
    archivePath_ = archive;
    if (!checked_.contains(kTablesArchive)) {
        // Without this run's tables there is no backup of the shop to put under the final name.
        archiveFailed(platform::Failure(platform::FailureKind::Archive,
                                        "No final archive " + archive + " is made: the tables archive " +
                                            kTablesArchive + " was not written",
                                        {.subject = archive}));
        return;
    }
    const std::optional<std::string> candidate = writeFinalCandidate(archive);
    if (!candidate)
        return;
    if (!atLeastAsComplete(*candidate, archive)) {
        platform::removeFile(*candidate);
        finalArchive_ = FinalArchive::EarlierMoreComplete;
        return;
    }
    // The staging folder may have lost the day's earlier archive (deleted by hand, quarantined)
    // while the data folder keeps its copy: that one comes back and stands for the day.
    const std::string dataFolderCopy = platform::joinPath(shop_.dataFolder(), todaysArchiveName());
    if (!atLeastAsComplete(*candidate, dataFolderCopy) && copyThrough(dataFolderCopy, archive)) {
        platform::removeFile(*candidate);
        finalArchive_ = FinalArchive::EarlierMoreComplete;
        return;
    }
    if (const std::optional<std::string> refused = platform::renameReplacing(*candidate, archive)) {
        platform::removeFile(*candidate);
        archiveFailed(platform::Failure(platform::FailureKind::Archive,
                                        "Cannot replace " + archive + ", an earlier backup of today: " + *refused,
                                        {.subject = archive, .ownWords = *refused}));
        return;
    }
    finalArchive_ = FinalArchive::ThisRuns;
}

std::optional<std::string> ArchiveBuilder::writeFinalCandidate(const std::string& finalPath) {
    const std::string candidate = finalPath + kFinalCandidateSuffix;
    platform::removeFile(candidate);
    std::vector<std::string> inner;
    for (const char* name : kInnerArchives)
        if (checked_.contains(name))
            inner.push_back(config::stagingPrefix() + name);
    try {
        zipWriter_.add(candidate, inner, nullptr, completenessComment(filesLeftOut_, namesLeftOut_));
        checkArchive(candidate, declaredSize_, checked_, [this] { eventLoop_.processMessages(); });
    } catch (const platform::Failure& failure) {
        platform::removeFile(candidate);
        archiveFailed(failure.as(platform::FailureKind::Archive, failure.what(), finalPath));
        return std::nullopt;
    }
    return candidate;
}

void ArchiveBuilder::writeChecked(const char* archiveName, const std::vector<std::string>& files) {
    const std::string archive = config::stagingPrefix() + archiveName;
    const std::size_t leftOutBefore = leftOut_.size();
    // Receipts are restored into the data folder's XML subfolder, tables into the folder itself.
    const std::string under = std::string_view(archiveName) == kXmlArchive ? "XML/" : "";
    try {
        zipWriter_.add(archive, files, &leftOut_);
        checked_[archiveName] =
            checkArchive(archive, declaredSize_, {}, [this] { eventLoop_.processMessages(); });
        filesLeftOut_ += leftOut_.size() - leftOutBefore;
        for (std::size_t i = leftOutBefore; i < leftOut_.size(); ++i)
            namesLeftOut_.push_back(under + fileNameOf(leftOut_[i].facts().subject));
    } catch (const platform::Failure& failure) {
        platform::removeFile(archive); // a broken archive must not go into the final one
        filesLeftOut_ += files.size(); // none of them is in the backup
        for (const std::string& file : files)
            namesLeftOut_.push_back(under + fileNameOf(file));
        archiveFailed(failure.as(platform::FailureKind::Archive, failure.what(), archive));
    }
}

void ArchiveBuilder::archiveFailed(const platform::Failure& failure) {
    leftOut_.push_back(failure);
    if (!archiveFailure_)
        archiveFailure_ = failure;
}

} // namespace vitrano::archive
