#include "archive/ZipWriter.h"

#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <array>
#include <exception>
#include <map>
#include <memory>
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

// What the zip library's callbacks share with add(): the caller's progress hook and the
// exception it threw, kept until libzip has returned since none may cross its C frames.
struct CallbackState {
    const std::function<void()>& onProgress;
    std::exception_ptr thrown;
};

void reportProgress(zip_t*, double, void* state) {
    auto& shared = *static_cast<CallbackState*>(state);
    if (shared.thrown || !shared.onProgress)
        return;
    try {
        shared.onProgress();
    } catch (...) {
        shared.thrown = std::current_exception();
    }
}

int cancelWhenThrown(zip_t*, void* state) {
    return static_cast<CallbackState*>(state)->thrown ? 1 : 0;
}

struct Entry {
    std::string name;
    std::string path;
};

// The listed files that exist, in the order listed; those that do not exist are left out.
std::vector<Entry> entriesToWrite(const std::string& archivePath, const std::vector<std::string>& files) {
    std::vector<Entry> entries;
    std::map<std::string, std::string> pathByName;
    for (const std::string& path : files) {
        // Refused before anything is written when it cannot be read.
        if (!platform::readableFileExists(path))
            continue;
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

void addEntry(zip_t* archive, const std::string& archivePath, const std::string& name,
              const std::string& path) {
    // Length -1: the whole file.
    zip_source_t* source = zip_source_file(archive, path.c_str(), 0, -1);
    if (!source)
        throw platform::Failure("Cannot read " + path + ": " + zip_strerror(archive));
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(source);
        throw platform::Failure("Cannot add " + path + " to " + archivePath + ": " + zip_strerror(archive));
    }
    const bool stored = isStoredExtension(name);
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, stored ? 0 : kDeflateLevel) != 0)
        throw platform::Failure("Cannot add " + path + " to " + archivePath + ": " + zip_strerror(archive));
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

ZipWriter::ZipWriter(std::function<void()> onProgress) : onProgress_(std::move(onProgress)) {}

void ZipWriter::add(const std::string& archivePath, const std::vector<std::string>& files) const {
    if (files.empty())
        throw platform::Failure("Nothing to add to " + archivePath + ": the list of files is empty");
    const std::filesystem::path folder = platform::fsPath(archivePath).parent_path();
    std::error_code error;
    if (!std::filesystem::is_directory(folder.empty() ? "." : folder, error))
        throw platform::Failure("Cannot write " + archivePath + ": the folder " + platform::utf8Path(folder) +
                                " does not exist");
    const std::vector<Entry> entries = entriesToWrite(archivePath, files);

    OpenArchive archive = openOrCreate(archivePath);
    for (const Entry& entry : entries)
        addEntry(archive.get(), archivePath, entry.name, entry.path);

    CallbackState state{onProgress_, nullptr};
    zip_register_progress_callback_with_state(archive.get(), kProgressPrecision, reportProgress, nullptr,
                                              &state);
    zip_register_cancel_callback_with_state(archive.get(), cancelWhenThrown, nullptr, &state);
    // On failure libzip removes its temporary file and leaves any existing archive as it was.
    const bool written = zip_close(archive.get()) == 0;
    if (written)
        archive.release();
    if (state.thrown)
        std::rethrow_exception(state.thrown);
    if (!written)
        throw platform::Failure("Cannot write " + archivePath + ": " + zip_strerror(archive.get()));
}

} // namespace vitrano::archive
