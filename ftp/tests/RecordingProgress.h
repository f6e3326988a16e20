#pragma once

#include "ftp/UploadProgress.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vitrano::testing {

// Records what an upload tells, in order, as lines: "connected", "sending", "to send: 100000",
// "sent: 32768", "ended: sent" (or "incomplete", "failed").
struct RecordingProgress final : ftp::UploadProgress {
    std::vector<std::string> log;
    std::int64_t total = 0; // the last size told
    std::int64_t sent = 0;  // the last count told

    void uploadConnected() override { log.push_back("connected"); }
    void sending() override { log.push_back("sending"); }
    void bytesToSend(std::int64_t bytes) override {
        total = bytes;
        log.push_back("to send: " + std::to_string(bytes));
    }
    void bytesSent(std::int64_t bytes) override {
        sent = bytes;
        log.push_back("sent: " + std::to_string(bytes));
    }
    void transferEnded(ftp::TransferEnding ending) override {
        log.push_back(std::string("ended: ") + (ending == ftp::TransferEnding::Sent             ? "sent"
                                                : ending == ftp::TransferEnding::SentIncomplete ? "incomplete"
                                                                                                : "failed"));
    }

    // How the transfers ended, in order: "sent", "incomplete", "failed".
    std::vector<std::string> endings() const {
        std::vector<std::string> out;
        for (const std::string& line : log)
            if (line.starts_with("ended: "))
                out.push_back(line.substr(7));
        return out;
    }
};

} // namespace vitrano::testing
