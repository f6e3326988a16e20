/*
 * Runs the agent on Windows with a Win32SingleInstance claimed under the title and a Win32Desktop
 * that is built on first use. run() makes the desktop, then runs each action queued by whenRunning
 * through Win32Desktop::deliver, then runs the message loop. The desktop's come-forward message is
 * passed on as the single instance's onAnotherStart.
 */
#include "platform/DesktopApplication.h"
#include "platform/win32/Win32Desktop.h"
#include "platform/win32/Win32SingleInstance.h"

#include <optional>
#include <utility>
#include <vector>

namespace vitrano::platform {
namespace {

class Win32Application final : public DesktopApplication {
public:
    explicit Win32Application(const std::string& title) : title_(title), instance_(title) {}

    SingleInstance& singleInstance() override { return instance_; }
    Desktop& desktop() override {
        if (!desktop_) {
            desktop_.emplace(title_);
            desktop_->onComeForward = [this] {
                if (instance_.onAnotherStart)
                    instance_.onAnotherStart();
            };
        }
        return *desktop_;
    }
    void whenRunning(std::function<void()> action) override { pending_.push_back(std::move(action)); }
    int run() override {
        desktop();
        for (const auto& action : std::exchange(pending_, {}))
            win32::Win32Desktop::deliver(action);
        const int exitCode = desktop_->loop().run();
        // When the loop ended because the program was replaced, the name is given up before the
        // new program starts, so that program does not find this one still holding it.
        if (desktop_->replaced()) {
            instance_.release(); // the program started next claims the name
            desktop_->startReplacement();
        }
        return exitCode;
    }

private:
    std::string title_;
    win32::Win32SingleInstance instance_;
    std::optional<win32::Win32Desktop> desktop_;
    std::vector<std::function<void()>> pending_;
};

} // namespace

std::unique_ptr<DesktopApplication> makeDesktopApplication(int&, char**, const std::string& title) {
    return std::make_unique<Win32Application>(title);
}

} // namespace vitrano::platform
