#pragma once

#include "platform/DateTime.h"
#include "schedule/RunEvents.h"

#include <string>
#include <vector>

namespace vitrano::testing {

// The checks' and runs' events as lines in log, in the order told, among what the fakes note there:
// "checking", "offline", "next backup: 10/12/2026" (" - retry at 16:31" when held back), "to tray",
// "run under way", "run over", "forced run began", "forced run done", "backup began", "connecting",
// "not uploaded", "finishing", "run ended", "recovered", "failed: <the failure's log text>",
// "upload connected", "sending", "transfer: sent|incomplete|failed". Log lines go to journal as
// "kind: text".
struct RecordingEvents final : schedule::RunEvents {
    explicit RecordingEvents(std::vector<std::string>& l) : log(l) {}
    std::vector<std::string>& log;
    std::vector<std::string> journal;
    std::vector<platform::Failure> failures; // as told, with their kinds and facts

    void checking() override { log.push_back("checking"); }
    void offline() override { log.push_back("offline"); }
    void nextBackup(const std::string& dateText, std::optional<std::int32_t> retryAtMsecs) override {
        log.push_back("next backup: " + dateText +
                      (retryAtMsecs ? " - retry at " + platform::hourMinuteText(*retryAtMsecs) : ""));
    }
    void toTray() override { log.push_back("to tray"); }
    void runUnderWay(bool underWay) override { log.push_back(underWay ? "run under way" : "run over"); }
    void forcedRunBegan() override { log.push_back("forced run began"); }
    void forcedRunDone() override { log.push_back("forced run done"); }
    void backupBegan() override { log.push_back("backup began"); }
    void connecting() override { log.push_back("connecting"); }
    void notUploaded() override { log.push_back("not uploaded"); }
    void finishing() override { log.push_back("finishing"); }
    void runEnded(const schedule::RunResult& result) override {
        log.push_back("run ended");
        journal.push_back("run: " + schedule::summaryLine(result));
    }
    void recovered() override { log.push_back("recovered"); }
    void failed(const platform::Failure& failure) override {
        log.push_back(std::string("failed: ") + failure.what());
        failures.push_back(failure);
    }
    void note(const std::string& kind, const std::string& text) override { journal.push_back(kind + ": " + text); }

    void uploadConnected() override { log.push_back("upload connected"); }
    void sending() override { log.push_back("sending"); }
    void bytesToSend(std::int64_t) override {}
    void bytesSent(std::int64_t) override {}
    void transferEnded(ftp::TransferEnding ending) override {
        switch (ending) {
        case ftp::TransferEnding::Sent:
            log.push_back("transfer: sent");
            return;
        case ftp::TransferEnding::SentIncomplete:
            log.push_back("transfer: incomplete");
            return;
        case ftp::TransferEnding::Failed:
            log.push_back("transfer: failed");
            return;
        }
    }

    // Only the lines that start with prefix, with the prefix removed.
    std::vector<std::string> lines(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& line : log)
            if (line.starts_with(prefix))
                out.push_back(line.substr(prefix.size()));
        return out;
    }
};

} // namespace vitrano::testing
