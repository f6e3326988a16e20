#pragma once

#include "config/Installation.h"
#include "ftp/FtpUpload.h"
#include "ftp/tests/RecordingProgress.h"
#include "tests/support/RecordingDesktop.h"
#include "tests/support/SandboxRoot.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace vitrano::testing {

// An installation root of its own with its staging folder, a recording desktop for the event loop,
// a record of what the uploads tell, and uploads built as the agent builds them.
class UploadFixture : public SandboxRoot {
protected:
    // Writes an archive of the given bytes into the staging folder; returns its full path.
    std::string stageArchive(const std::string& fileName, const std::string& bytes) {
        const std::string path = config::stagingPrefix() + fileName;
        std::ofstream(platform::fsPath(path), std::ios::binary) << bytes;
        return path;
    }

    std::unique_ptr<ftp::FtpUpload> uploadTo(const config::ServerAddress& server,
                                             std::chrono::milliseconds replyLimit = ftp::kFtpReplyLimit) {
        return std::make_unique<ftp::FtpUpload>(desktop.eventLoop(), server,
                                                ftp::FtpUploadOptions{{.replyLine = replyLimit}});
    }

    RecordingDesktop desktop;
    RecordingProgress progress;
};

// Bytes that differ from block to block, so that a lost or repeated block shows.
inline std::string patternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 2463534242u;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    return bytes;
}

} // namespace vitrano::testing
