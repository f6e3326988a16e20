#pragma once

#include <cstdint>
#include <memory>
#include <string>

typedef struct zip zip_t;
typedef struct zip_file zip_file_t;
typedef struct zip_source zip_source_t;
typedef struct zip_error zip_error_t;

namespace vitrano::restore {

// The zip library's error number told in the support staff's words.
std::string zipErrorText(int code);

// How many bytes to ask of an entry next, done of the size its header declares being read: up to that
// size, then one more to reach its end. A byte past the declared size is damage (deflated data that
// inflates beyond what the entry declares): the reading stops there, never inflating the rest.
std::uint64_t nextReadLength(std::uint64_t done, std::uint64_t declared, std::uint64_t block);

// The damage of an entry whose data inflates past the size it declares, in the support staff's words.
std::string beyondDeclaredText(std::uint64_t declared);

// A zip archive opened read-only, its central directory checked against the entries' own headers.
// Throws platform::Failure with zipErrorText's reason when it cannot be opened.
class ZipArchive {
public:
    static ZipArchive openFile(const std::string& path);
    // An archive already in memory (an archive nested in another): the bytes must outlive it.
    static ZipArchive openBytes(const std::string& bytes);
    // An archive stored uncompressed as the entry at index of another archive, read in place
    // (not copied into memory): the other archive must outlive it.
    static ZipArchive openStoredEntry(zip_t* holder, std::uint64_t index);

    zip_t* get() const { return archive_.get(); }

private:
    struct Closer {
        void operator()(zip_t* archive) const;
    };
    explicit ZipArchive(zip_t* archive) : archive_(archive) {}
    // Opens the archive a source reads; the source is freed with it, or at once when it fails.
    static ZipArchive openSource(zip_source_t* source, zip_error_t& error);

    std::unique_ptr<zip_t, Closer> archive_;
};

// An entry opened for reading (zip_fopen_index), closed when it goes.
struct ZipFileCloser {
    void operator()(zip_file_t* entry) const;
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

} // namespace vitrano::restore
