// Backup Vitrano: the unattended backup agent of the Vitrano point of sale.
#include "app/AgentComponents.h"
#include "app/Backup.h"
#include "platform/Installation.h"
#include "platform/qt/QtDesktop.h"
#include "platform/qt/QtSingleInstance.h"

#include <QApplication>
#include <QTimer>

using namespace vitrano;

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(app::kApplicationTitle);
    QApplication::setWindowIcon(platform::qt::applicationIcon());
    QApplication::setQuitOnLastWindowClosed(false); // only the tray menu ends the agent

    platform::qt::QtSingleInstance instance;
    if (!instance.claim(std::string("one_instance_") + app::kApplicationTitle + "9"))
        return 0;

    platform::qt::QtDesktop desktop;
    const std::string applicationFolder = QCoreApplication::applicationDirPath().toStdString();
    app::TBackupForm1 form(
        desktop,
        [&desktop, &applicationFolder](app::TBackupForm1& window) {
            return app::makeAgentComponents(window, desktop, applicationFolder);
        },
        platform::osMajorVersion);
    instance.onAnotherStart = [&form] { form.handleEvent([&form] { form.Window.showNormal(); }); };
    form.handleEvent([&form] { form.FormCreate(&form); });

    // The agent starts minimised: as soon as the loop runs, the window goes to the tray.
    QTimer::singleShot(0, &application,
                       [&form] { form.handleEvent([&form] { form.ApplicationEvents1Minimize(&form); }); });
    return QApplication::exec();
}
