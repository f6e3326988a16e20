#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// What only some systems let a test make or run. Where one cannot (the Windows tests, under Wine),
// the aid says so and the test, or that part of it, is skipped.
namespace vitrano::testing {

// A FIFO named like a file, which no copy or read may wait on.
bool makeFifo(const std::filesystem::path& path);

// The standard output of a Linux shell command (Info-ZIP, Python); none where no such shell runs.
std::optional<std::string> shellOutput(const std::string& command);

// A program run with its arguments as a person runs it from a terminal: its exit code and what it
// wrote to its standard output and error, together.
struct ProgramRun {
    int exitCode = -1;
    std::string output;
};
ProgramRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// Whether a file takes almost no room on the disk (a sparse file); false where the system does not tell.
bool isSparse(const std::filesystem::path& path);

// The threads of this process.
std::size_t threadCount();

// A small tmpfs mounted over a folder, in a mount namespace of this test process's own (so nothing
// outside the process sees it), unmounted again when it goes. Needs the right to mount; tests skip
// when mounted() is false.
class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& folder, const std::string& size);
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk();
    bool mounted() const { return mounted_; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

// A file held open as a virus scanner or the search indexer holds a fresh one: reading, sharing reads
// and writes but not its deletion or renaming, let go after the given time (or when the hold goes).
// Only Windows enforces such sharing; elsewhere held() is false and tests skip.
class ScannerHold {
public:
    ScannerHold(const std::filesystem::path& file, std::chrono::milliseconds letGoAfter);
    ScannerHold(const ScannerHold&) = delete;
    ScannerHold& operator=(const ScannerHold&) = delete;
    ~ScannerHold();
    bool held() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
    void* wakeUp_ = nullptr; // set when the hold goes before its time
    std::thread letGo_;
};

} // namespace vitrano::testing
