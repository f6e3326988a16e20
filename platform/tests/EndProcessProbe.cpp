// Ends at once with exit code 7 while a static object's destructor, an exit handler and another
// thread are still to run or running, after writing a text that only a flush puts out.
#include "platform/Process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

struct Teardown {
    ~Teardown() { std::puts("static destructor ran"); }
} teardown;

} // namespace

int main() {
    std::atexit([] { std::puts("exit handler ran"); });
    std::thread([] { std::this_thread::sleep_for(std::chrono::hours(1)); }).detach();
    std::fputs("written before the end", stdout); // no line end: it waits in the buffer
    vitrano::platform::endProcessAtOnce(7);
}
