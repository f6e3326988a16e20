/*
 * Gives each test a fresh temporary folder, plus helpers that read and write whole files as raw
 * bytes. The folder's path combines the process id with a counter, so folders made by one process,
 * or by concurrent processes, do not collide. Any leftover with the same path is cleared first,
 * and the folder and everything in it is removed on destruction. Copying is deleted so that only
 * one object removes the folder.
 */
#pragma once

#include "platform/Environment.h"
#include "platform/FileSystem.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace vitrano::testing {

// A temporary folder of the test's own, removed with everything in it at the end.
class StoreFolder {
public:
    StoreFolder() {
        // The counter is shared by every StoreFolder in the process, so each one gets a new
        // suffix.
        static int count = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("vitrano-store-" + std::to_string(vitrano::platform::currentProcessId()) + "-" +
                 std::to_string(++count));
        // Clears a folder left behind by an earlier run that had the same process id.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~StoreFolder() {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing when the removal fails.
        std::filesystem::remove_all(path_, ignored);
    }
    StoreFolder(const StoreFolder&) = delete;
    StoreFolder& operator=(const StoreFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::string fileBytes(const std::filesystem::path& path) {
    // Binary mode keeps bytes unchanged. A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream truncates any existing file and is flushed and closed at the end of the
    // statement.
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace vitrano::testing
