/*
 * Builds the one-line log record of a backup run and lists the files the run could not read.
 * summaryLine writes the fields in a fixed order: start, kind, each stage, cut tables, folder,
 * bytes, transfer, outcome and failure. Local helpers format durations, times of day and quoted
 * texts, so free text such as a folder or a failure message cannot split the line.
 */
#include "schedule/RunResult.h"

#include <cstdio>

namespace vitrano::schedule {
namespace {

std::string seconds(std::chrono::milliseconds duration) {
    char text[32];
    // Milliseconds become seconds with one decimal: 1234 ms gives "1.2s".
    std::snprintf(text, sizeof text, "%.1fs", static_cast<double>(duration.count()) / 1000);
    return text;
}

std::string timeOfDay(std::int32_t msecs) {
    char text[16];
    // Whole seconds since midnight are split into hours, minutes and seconds: 59,445,000 ms gives
    // 59445 s, shown as "16:30:45"; the hours are not wrapped at 24.
    const int all = msecs / 1000;
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", all / 3600, all / 60 % 60, all % 60);
    return text;
}

// Quotes a text so that the line stays one line and can be split again.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        // Line breaks become spaces, and each quote or backslash gets a backslash before it, so a
        // reader can find the closing quote: a"b becomes "a\"b".
        out += c == '\n' || c == '\r' ? ' ' : c;
    }
    return out + "\"";
}

} // namespace

std::vector<std::string> RunResult::unreadableFiles() const {
    std::vector<std::string> files;
    // Only FileUnreadable failures count, and the other reasons are skipped; a path left out twice
    // appears twice.
    for (const platform::Failure& file : leftOut)
        if (file.kind() == platform::FailureKind::FileUnreadable)
            files.push_back(file.facts().subject);
    return files;
}

std::string summaryLine(const RunResult& s) {
    std::string line = "started=" + s.started.date.text() + " " + timeOfDay(s.started.msecsOfDay) +
                       " kind=" + (s.kind == RunKind::Forced ? "forced" : "scheduled");
    for (const RunResult::Stage& stage : s.stages) {
        line += " " + stage.name + "=" + seconds(stage.duration);
        // A stage that wrote no archive shows its duration alone, as "cleanup=0.3s" beside
        // "tables=1.2s/3456B".
        if (stage.bytes)
            line += "/" + std::to_string(*stage.bytes) + "B";
    }
    if (!s.tablesCutToHeader.empty()) {
        std::string tables;
        for (const std::string& table : s.tablesCutToHeader)
            tables += (tables.empty() ? "" : " ") + table;
        line += " cut=" + quoted(tables);
    }
    line += " folder=" + quoted(s.remoteFolder) + " sent=" + std::to_string(s.bytesSent) + "B";
    if (s.bytesResumed > 0)
        line += " resumed=" + std::to_string(s.bytesResumed) + "B";
    // A Sent run that still carries a failure is written as "falhou", so only a clean send shows
    // "enviado".
    line += " transfer=" + seconds(s.transferDuration) + " outcome=" + (s.sent() && !s.failure ? "enviado" : "falhou");
    // A recorded failure takes the field first; the agent's end gets its own text only when there
    // is no failure.
    if (s.failure)
        line += " failure=" + quoted(s.failure->what());
    else if (s.endedByTheAgentsEnd)
        line += " failure=" + quoted("the agent was ended during the backup");
    return line;
}

} // namespace vitrano::schedule
