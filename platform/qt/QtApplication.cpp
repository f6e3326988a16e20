#include "platform/DesktopApplication.h"
#include "platform/qt/QtDesktop.h"
#include "platform/qt/QtSingleInstance.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <optional>
#include <sys/signalfd.h>
#include <unistd.h>

namespace vitrano::platform {
namespace {

// SIGTERM, SIGINT and SIGHUP end the agent as the exit command does. They are blocked in every
// thread, from before the first thread starts, and read from a descriptor, so that the handlers a
// library installs later (the Firebird client's) never take them away.
class TerminationSignals {
public:
    TerminationSignals() {
        sigemptyset(&signals_);
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            sigaddset(&signals_, signal);
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
        descriptor_ = signalfd(-1, &signals_, SFD_CLOEXEC | SFD_NONBLOCK);
    }
    ~TerminationSignals() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }

    // Calls received() on the event loop whenever one of them arrives.
    void watch(QObject* owner, std::function<void()> received) {
        if (descriptor_ < 0)
            return;
        auto* notifier = new QSocketNotifier(descriptor_, QSocketNotifier::Read, owner);
        QObject::connect(notifier, &QSocketNotifier::activated, owner,
                         [this, received = std::move(received)] {
                             signalfd_siginfo info{};
                             while (::read(descriptor_, &info, sizeof info) == sizeof info)
                                 received();
                         });
    }

private:
    sigset_t signals_{};
    int descriptor_ = -1;
};

class QtApplication final : public DesktopApplication {
public:
    QtApplication(int& argc, char** argv, const std::string& title) : application_(argc, argv) {
        QApplication::setApplicationName(QString::fromStdString(title));
        QApplication::setWindowIcon(qt::applicationIcon());
        QApplication::setQuitOnLastWindowClosed(false); // only the tray menu ends the agent
    }

    SingleInstance& singleInstance() override { return instance_; }
    Desktop& desktop() override {
        if (!desktop_) {
            desktop_.emplace();
            signals_.watch(&application_, [this] {
                if (const auto& end = desktop_->eventLoop().onSessionEnd)
                    end();
            });
        }
        return *desktop_;
    }
    void whenRunning(std::function<void()> action) override {
        QTimer::singleShot(0, &application_, std::move(action));
    }
    int run() override { return QApplication::exec(); }

private:
    TerminationSignals signals_; // first: before QApplication starts any thread
    QApplication application_;
    qt::QtSingleInstance instance_;
    std::optional<qt::QtDesktop> desktop_;
};

} // namespace

std::unique_ptr<DesktopApplication> makeDesktopApplication(int& argc, char** argv, const std::string& title) {
    return std::make_unique<QtApplication>(argc, argv, title);
}

} // namespace vitrano::platform
