/*
 * Computes the SHA-256 of a file's bytes as lower-case hex by streaming the file through an
 * OpenSSL digest context.
 */
#include "platform/Digest.h"

#include "platform/Failure.h"
#include "platform/FileSystem.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include <openssl/evp.h>

namespace vitrano::platform {

std::string sha256HexOfFile(const std::string& path) {
    std::ifstream file(fsPath(path), std::ios::binary);
    if (!file)
        throw Failure(FailureKind::FileUnreadable, "Cannot open \"" + path + "\" for reading.", {.subject = path});
    // The unique_ptr frees the context on every throw below.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw Failure("OpenSSL cannot compute a SHA-256 digest.");
    std::vector<char> block(1 << 16);
    while (file) {
        file.read(block.data(), static_cast<std::streamsize>(block.size()));
        // The last read sets end of file, yet gcount still counts its partial block, so the tail
        // is digested before the loop stops.
        if (const std::streamsize count = file.gcount(); count > 0)
            EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(count));
    }
    // End of file also sets failbit; only badbit means a read error.
    if (file.bad())
        throw Failure(FailureKind::FileUnreadable, "Read error in \"" + path + "\".", {.subject = path});
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    std::string hex;
    char pair[3];
    // Two hex digits per byte, so SHA-256's 32 bytes give 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

} // namespace vitrano::platform
