/*
 * Test helpers that read a zip archive back into memory with libzip, list or read files and
 * folders, and make contents of a chosen size that deflate either shrinks or cannot shrink.
 * readZip opens the archive read-only with consistency checks and loads every entry's full
 * content. entryNames and entriesByName reshape readZip's result.
 */
#pragma once

#include "platform/FileSystem.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <zip.h>

namespace vitrano::testing {

// One entry of a zip archive as read back with libzip.
struct ZipEntry {
    std::string name;
    int method = -1; // 8 deflated, 0 stored
    std::uint64_t size = 0;
    std::string content;
    std::time_t modified = 0;
};

// Every entry of the archive, in the archive's order; throws when it cannot be read.
inline std::vector<ZipEntry> readZip(const std::filesystem::path& path) {
    int error = 0;
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive(
        zip_open(vitrano::platform::utf8Path(path).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error), zip_discard);
    if (!archive)
        throw std::runtime_error("cannot open " + vitrano::platform::utf8Path(path) + ": libzip error " +
                                 std::to_string(error));
    std::vector<ZipEntry> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive.get(), 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive.get(), i, 0, &stat);
        // The buffer is sized from the uncompressed size, so each entry is read with one
        // zip_fread, and any short read counts as an error.
        ZipEntry entry{stat.name, stat.comp_method, stat.size, std::string(stat.size, '\0'), stat.mtime};
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(archive.get(), i, 0),
                                                                zip_fclose);
        if (!file ||
            zip_fread(file.get(), entry.content.data(), stat.size) != static_cast<zip_int64_t>(stat.size))
            throw std::runtime_error("cannot read " + entry.name + " in " + path.string());
        entries.push_back(std::move(entry));
    }
    return entries;
}

inline std::vector<std::string> entryNames(const std::filesystem::path& path) {
    std::vector<std::string> names;
    for (const ZipEntry& entry : readZip(path))
        names.push_back(entry.name);
    return names;
}

inline std::map<std::string, ZipEntry> entriesByName(const std::filesystem::path& path) {
    std::map<std::string, ZipEntry> entries;
    for (ZipEntry& entry : readZip(path))
        entries[entry.name] = std::move(entry);
    return entries;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Text that deflate shrinks, of the given size, different for each seed.
inline std::string tableContent(std::size_t size, unsigned seed = 1) {
    std::string text;
    text.reserve(size);
    // Whole lines are appended until the size is reached, and the last line is then cut short, so
    // the result is exactly size bytes; a size of 0 gives an empty string.
    for (unsigned row = 0; text.size() < size; ++row)
        text += "row " + std::to_string(row * seed) + " Cliente " +
                std::to_string((row * 7919u + seed) % 1000) + "\n";
    text.resize(size);
    return text;
}

// Bytes deflate cannot shrink.
inline std::string noiseContent(std::size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    // These are xorshift steps seeded from seed; each step's low byte becomes the next output
    // byte, so equal seeds give equal bytes.
    unsigned state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    return bytes;
}

// The file names in folder, sorted.
inline std::vector<std::string> folderContents(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // A folder that cannot be opened, or an error partway through, ends the listing without
    // throwing and returns the names gathered so far.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace vitrano::testing
