#include "platform/DesktopApplication.h"
#include "platform/qt/QtDesktop.h"
#include "platform/qt/QtSingleInstance.h"

#include <QApplication>
#include <QTimer>
#include <optional>

namespace vitrano::platform {
namespace {

class QtApplication final : public DesktopApplication {
public:
    QtApplication(int& argc, char** argv, const std::string& title) : application_(argc, argv) {
        QApplication::setApplicationName(QString::fromStdString(title));
        QApplication::setWindowIcon(qt::applicationIcon());
        QApplication::setQuitOnLastWindowClosed(false); // only the tray menu ends the agent
    }

    SingleInstance& singleInstance() override { return instance_; }
    Desktop& desktop() override {
        if (!desktop_)
            desktop_.emplace();
        return *desktop_;
    }
    void whenRunning(std::function<void()> action) override {
        QTimer::singleShot(0, &application_, std::move(action));
    }
    int run() override { return QApplication::exec(); }

private:
    QApplication application_;
    qt::QtSingleInstance instance_;
    std::optional<qt::QtDesktop> desktop_;
};

} // namespace

std::unique_ptr<DesktopApplication> makeDesktopApplication(int& argc, char** argv, const std::string& title) {
    return std::make_unique<QtApplication>(argc, argv, title);
}

} // namespace vitrano::platform
