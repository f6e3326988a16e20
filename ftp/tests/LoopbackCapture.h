#pragma once

#include <filesystem>
#include <string>

namespace vitrano::testing {

// tcpdump capturing the loopback interface's packets that match a filter into a file, from the
// constructor until stopped, by its process id. Needs root and tcpdump: runnable() says whether
// this machine has both.
class LoopbackCapture {
public:
    static bool runnable();

    LoopbackCapture(const std::filesystem::path& file, const std::string& filter);
    ~LoopbackCapture();
    LoopbackCapture(const LoopbackCapture&) = delete;
    LoopbackCapture& operator=(const LoopbackCapture&) = delete;

    // Stops the capture and gives every byte of the file, the packets' headers and contents.
    std::string stop();

private:
    std::filesystem::path file_;
    long pid_ = -1;
    int messages_ = -1; // tcpdump's standard error
};

} // namespace vitrano::testing
