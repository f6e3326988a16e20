#include "archive/ZipWriter.h"

#include "archive/DeflatedEntrySource.h"
#include "archive/ParallelDeflate.h"
#include "archive/ProgressHook.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <zip.h>

namespace vitrano::archive {
namespace {

constexpr std::array<std::string_view, 25> kStoredExtensions = {
    "gif", "png", "z",    "zip", "zoo", "arc",  "lzh", "arj", "taz", "tgz", "lha",    "rar", "ace",
    "cab", "gz",  "gzip", "jar", "jpg", "jpeg", "7zp", "mp3", "wmv", "wma", "dvr-ms", "avi"};

constexpr int kDeflateLevel = 9;
// Progress reports per add: often enough for the window to stay responsive on large tables.
constexpr double kProgressPrecision = 0.001;

std::string bareName(const std::string& path) {
    return platform::utf8Path(platform::fsPath(path).filename());
}

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using OpenArchive = std::unique_ptr<zip_t, ArchiveCloser>;

void reportProgress(zip_t*, double, void* hook) {
    static_cast<ProgressHook*>(hook)->report();
}

int cancelWhenThrown(zip_t*, void* hook) {
    return static_cast<ProgressHook*>(hook)->threw() ? 1 : 0;
}

struct Entry {
    std::string name;
    std::string path;
};

// The hook between files of a long list (thousands of receipts), so that checking them does not
// hold up the window either.
void reportBetweenFiles(ProgressHook& progress) {
    progress.reportWhenDue();
    progress.rethrowIfThrown();
}

// The listed files that exist, in the order listed; those that do not exist are left out.
std::vector<Entry> entriesToWrite(const std::string& archivePath, const std::vector<std::string>& files,
                                  ProgressHook& progress, std::vector<platform::Failure>* leftOut) {
    std::vector<Entry> entries;
    std::map<std::string, std::string> pathByName;
    for (const std::string& path : files) {
        reportBetweenFiles(progress);
        // Refused before anything is written when it cannot be read, or left out and told.
        try {
            if (!platform::readableFileExists(path))
                continue;
        } catch (const platform::Failure& failure) {
            if (!leftOut)
                throw;
            leftOut->push_back(failure.as(platform::FailureKind::FileUnreadable, failure.what(), path));
            continue;
        }
        const auto [where, added] = pathByName.emplace(bareName(path), path);
        if (!added)
            throw platform::Failure("Cannot add both " + where->second + " and " + path + " to " +
                                    archivePath + ": they share the entry name " + where->first);
        entries.push_back({where->first, path});
    }
    if (entries.empty())
        throw platform::Failure("Nothing to add to " + archivePath + ": none of the files to add exists");
    return entries;
}

OpenArchive openOrCreate(const std::string& archivePath) {
    int errorCode = 0;
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_CREATE, &errorCode);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, errorCode);
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw platform::Failure("Cannot open the archive " + archivePath + ": " + reason);
    }
    return OpenArchive(archive);
}

// The deflated entries, each with the index libzip gave it: libzip writes, and so reads, the
// entries in order of index, which for a replaced entry is its place in the existing archive.
struct DeflatedEntry {
    zip_uint64_t index;
    std::string path;
    std::unique_ptr<DeflatedEntrySource> source;
};

class EntryAdder {
public:
    // The deflated entries go to `deflated`, which must outlive the archive: libzip calls their
    // sources until it lets go of them.
    EntryAdder(zip_t* archive, const std::string& archivePath, ProgressHook& progress,
               std::vector<DeflatedEntry>& deflated)
        : archive_(archive), archivePath_(archivePath), progress_(progress), deflated_(deflated) {}

    // A stored entry, which libzip reads from the file itself; a deflated one, which the workers
    // compress.
    void add(const Entry& entry) {
        reportBetweenFiles(progress_);
        if (isStoredExtension(entry.name))
            addStored(entry);
        else
            addDeflated(entry);
    }

private:
    void addStored(const Entry& entry) {
        // Length -1: the whole file.
        zip_source_t* source = zip_source_file(archive_, entry.path.c_str(), 0, -1);
        if (!source)
            throw platform::Failure("Cannot read " + entry.path + ": " + zip_strerror(archive_));
        setCompression(entry, fileAdded(entry, source), ZIP_CM_STORE, 0);
    }

    void addDeflated(const Entry& entry) {
        zip_stat_t stat;
        zip_file_attributes_t attributes;
        describe(entry.path, stat, attributes);
        auto source = std::make_unique<DeflatedEntrySource>(stat, attributes, progress_);
        zip_source_t* zipSource = source->source(archive_);
        if (!zipSource)
            throw platform::Failure("Cannot add " + entry.path + " to " + archivePath_ + ": " +
                                    zip_strerror(archive_));
        const zip_uint64_t index = fileAdded(entry, zipSource);
        setCompression(entry, index, ZIP_CM_DEFLATE, kDeflateLevel);
        deflated_.push_back({index, entry.path, std::move(source)});
    }

    // The file's size, time and attributes as libzip's own source for it gives them.
    void describe(const std::string& path, zip_stat_t& stat, zip_file_attributes_t& attributes) {
        zip_source_t* file = zip_source_file(archive_, path.c_str(), 0, -1);
        if (!file)
            throw platform::Failure("Cannot read " + path + ": " + zip_strerror(archive_));
        zip_file_attributes_init(&attributes);
        const bool described = zip_source_stat(file, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) &&
                               zip_source_get_file_attributes(file, &attributes) == 0;
        const std::string reason = zip_error_strerror(zip_source_error(file));
        zip_source_free(file);
        if (!described)
            throw platform::Failure("Cannot read " + path + ": " + reason);
    }

    zip_uint64_t fileAdded(const Entry& entry, zip_source_t* source) {
        const zip_int64_t index = zip_file_add(archive_, entry.name.c_str(), source, ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            throw platform::Failure("Cannot add " + entry.path + " to " + archivePath_ + ": " +
                                    zip_strerror(archive_));
        }
        return static_cast<zip_uint64_t>(index);
    }

    void setCompression(const Entry& entry, zip_uint64_t index, zip_int32_t method, zip_uint32_t level) {
        if (zip_set_file_compression(archive_, index, method, level) != 0)
            throw platform::Failure("Cannot add " + entry.path + " to " + archivePath_ + ": " +
                                    zip_strerror(archive_));
    }

    zip_t* archive_;
    const std::string& archivePath_;
    ProgressHook& progress_;
    std::vector<DeflatedEntry>& deflated_;
};

// Hands each deflated entry its place among the files the workers compress, in the order libzip
// writes them, and starts the workers.
void startWorkers(std::vector<DeflatedEntry>& deflated, unsigned workers,
                  std::optional<ParallelDeflate>& pieces) {
    if (deflated.empty())
        return;
    std::sort(deflated.begin(), deflated.end(),
              [](const DeflatedEntry& a, const DeflatedEntry& b) { return a.index < b.index; });
    std::vector<FileToDeflate> files;
    for (const DeflatedEntry& entry : deflated)
        files.push_back({entry.path, entry.source->size()});
    pieces.emplace(std::move(files), workers);
    for (std::size_t file = 0; file < deflated.size(); ++file)
        deflated[file].source->readFrom(*pieces, file);
}

} // namespace

bool isStoredExtension(std::string_view fileName) {
    const size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    const std::string_view extension = fileName.substr(dot + 1);
    for (std::string_view stored : kStoredExtensions)
        if (platform::equalsIgnoringAsciiCase(extension, stored))
            return true;
    return false;
}

unsigned defaultWorkerCount() {
    return std::max(1u, std::thread::hardware_concurrency());
}

ZipWriter::ZipWriter(std::function<void()> onProgress, unsigned workers)
    : onProgress_(std::move(onProgress)), workers_(std::max(1u, workers)) {}

void ZipWriter::add(const std::string& archivePath, const std::vector<std::string>& files,
                    std::vector<platform::Failure>* leftOut, const std::string& comment) const {
    if (files.empty())
        throw platform::Failure("Nothing to add to " + archivePath + ": the list of files is empty");
    const std::filesystem::path folder = platform::fsPath(archivePath).parent_path();
    std::error_code error;
    if (!std::filesystem::is_directory(folder.empty() ? "." : folder, error))
        throw platform::Failure("Cannot write " + archivePath + ": the folder " + platform::utf8Path(folder) +
                                " does not exist");
    ProgressHook progress(onProgress_);
    const std::vector<Entry> entries = entriesToWrite(archivePath, files, progress, leftOut);

    // Declared so that the archive goes first, then the workers, then the sources they feed.
    std::vector<DeflatedEntry> deflated;
    std::optional<ParallelDeflate> pieces;
    OpenArchive archive = openOrCreate(archivePath);
    EntryAdder adder(archive.get(), archivePath, progress, deflated);
    for (const Entry& entry : entries)
        adder.add(entry);
    if (!comment.empty() && zip_set_archive_comment(archive.get(), comment.c_str(),
                                                    static_cast<zip_uint16_t>(comment.size())) != 0)
        throw platform::Failure("Cannot write " + archivePath + ": " + zip_strerror(archive.get()));
    startWorkers(deflated, workers_, pieces);

    zip_register_progress_callback_with_state(archive.get(), kProgressPrecision, reportProgress, nullptr,
                                              &progress);
    zip_register_cancel_callback_with_state(archive.get(), cancelWhenThrown, nullptr, &progress);
    // On failure libzip removes its temporary file and leaves any existing archive as it was.
    const bool written = zip_close(archive.get()) == 0;
    if (written)
        archive.release();
    progress.rethrowIfThrown();
    if (!written && pieces)
        pieces->rethrowFailure();
    if (!written)
        throw platform::Failure("Cannot write " + archivePath + ": " + zip_strerror(archive.get()));
}

} // namespace vitrano::archive
