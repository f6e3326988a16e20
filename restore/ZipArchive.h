#pragma once

#include <memory>
#include <string>

typedef struct zip zip_t;

namespace vitrano::restore {

// The zip library's error number told in the support staff's words.
std::string zipErrorText(int code);

// A zip archive opened read-only, its central directory checked against the entries' own headers.
// Throws platform::Failure with zipErrorText's reason when it cannot be opened.
class ZipArchive {
public:
    static ZipArchive openFile(const std::string& path);
    // An archive already in memory (an archive nested in another): the bytes must outlive it.
    static ZipArchive openBytes(const std::string& bytes);

    zip_t* get() const { return archive_.get(); }

private:
    struct Closer {
        void operator()(zip_t* archive) const;
    };
    explicit ZipArchive(zip_t* archive) : archive_(archive) {}

    std::unique_ptr<zip_t, Closer> archive_;
};

} // namespace vitrano::restore
