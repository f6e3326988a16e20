/*
 * Computes a file's SHA-256 digest as 64 lowercase hex characters through the system's CNG API,
 * reading the file in 64 KiB blocks. A small holder owns the provider and hash objects and
 * releases them in its destructor, so every throw after they open still frees them. Open and read
 * errors become FileUnreadable failures naming the path.
 */
#include "platform/Digest.h"

#include "platform/Failure.h"
#include "platform/FileSystem.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include <windows.h>
#include <bcrypt.h>

namespace vitrano::platform {
namespace {

// The CNG objects of one digest, closed however it ends.
struct HashHandles {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // The hash is destroyed before its provider is closed; either handle may still be null when
    // opening stopped part-way.
    ~HashHandles() {
        if (hash)
            BCryptDestroyHash(hash);
        if (algorithm)
            BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

} // namespace

std::string sha256HexOfFile(const std::string& path) {
    std::ifstream file(fsPath(path), std::ios::binary);
    if (!file)
        throw Failure(FailureKind::FileUnreadable, "Cannot open \"" + path + "\" for reading.", {.subject = path});
    HashHandles handles;
    // CNG reports failure as a negative NTSTATUS, hence the tests for less than zero.
    if (BCryptOpenAlgorithmProvider(&handles.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0 ||
        BCryptCreateHash(handles.algorithm, &handles.hash, nullptr, 0, nullptr, 0, 0) < 0)
        throw Failure("The system cannot compute a SHA-256 digest.");
    std::vector<char> block(1 << 16);
    // The last read hits end of file and sets failbit, but gcount still holds the partial block,
    // so it is hashed. Example: 100000 bytes give one 65536-byte block, then 34464 bytes.
    while (file) {
        file.read(block.data(), static_cast<std::streamsize>(block.size()));
        if (const std::streamsize count = file.gcount(); count > 0)
            BCryptHashData(handles.hash, reinterpret_cast<PUCHAR>(block.data()), static_cast<ULONG>(count), 0);
    }
    // Only badbit marks a real read error; failbit and eofbit are the loop's normal end.
    if (file.bad())
        throw Failure(FailureKind::FileUnreadable, "Read error in \"" + path + "\".", {.subject = path});
    unsigned char digest[32];
    if (BCryptFinishHash(handles.hash, digest, sizeof digest, 0) < 0)
        throw Failure("The system cannot compute a SHA-256 digest.");
    std::string hex;
    char pair[3];
    for (unsigned char byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

} // namespace vitrano::platform
