#pragma once

#include "platform/Failure.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Writes standard zip archives: one entry per listed file under its bare file name, no
// directory entries, deflated at level 9 (libdeflate's, marked as maximum compression) unless
// the name has one of the stored extensions.
namespace vitrano::archive {

// Whether a file of this name is stored without compression: it is compressed already
// ("zip", "jpg", "mp3"...). The extension is compared without regard to case.
bool isStoredExtension(std::string_view fileName);

// One worker per core.
unsigned defaultWorkerCount();

class ZipWriter {
public:
    // onProgress runs again and again on the calling thread while an add writes, at least every
    // few tens of milliseconds while the workers compress, so that the event loop can run. An
    // exception it throws cancels the add, which then writes nothing, stops the workers, and
    // leaves add() once the zip library has returned. The files are compressed by `workers`
    // threads at background priority; the calling thread only waits for them and writes.
    explicit ZipWriter(std::function<void()> onProgress = {}, unsigned workers = defaultWorkerCount());

    // Adds the listed files (full paths) to the archive, creating it when missing: an entry
    // of the same name is replaced, all others stay. A listed file that does not exist is
    // left out. Throws Failure, having written nothing, when the list is empty or names no
    // existing file, when the archive's folder is missing or not writable, when an existing
    // archive cannot be read, when a listed file cannot be read, or when two listed files
    // share an entry name. The archive is written to a temporary file beside it and renamed
    // over it, so that its name never holds a half-written archive. Given leftOut, a listed file
    // that cannot be read is left out instead, added there as FailureKind::FileUnreadable with its path. A comment,
    // when given, becomes the archive's comment.
    void add(const std::string& archivePath, const std::vector<std::string>& files,
             std::vector<platform::Failure>* leftOut = nullptr, const std::string& comment = {}) const;

private:
    std::function<void()> onProgress_;
    unsigned workers_;
};

} // namespace vitrano::archive
