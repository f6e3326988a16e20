// Backup Vitrano: the unattended backup agent of the Vitrano point of sale.
#include "app/AgentComponents.h"
#include "app/Backup.h"
#include "platform/DesktopApplication.h"
#include "platform/Installation.h"

using namespace vitrano;

int main(int argc, char* argv[]) {
    const auto application = platform::makeDesktopApplication(argc, argv, app::kApplicationTitle);
    if (!application->singleInstance().claim(std::string("one_instance_") + app::kApplicationTitle + "9"))
        return 0;

    platform::Desktop& desktop = application->desktop();
    const std::string applicationFolder = platform::executableFolder();
    app::TBackupForm1 form(
        desktop,
        [&desktop, &applicationFolder](app::TBackupForm1& window) {
            return app::makeAgentComponents(window, desktop, applicationFolder);
        },
        platform::osMajorVersion);
    application->singleInstance().onAnotherStart = [&form] {
        form.handleEvent([&form] { form.Window.showNormal(); });
    };
    form.handleEvent([&form] { form.FormCreate(&form); });

    // The agent starts minimised: as soon as the loop runs, the window goes to the tray.
    application->whenRunning(
        [&form] { form.handleEvent([&form] { form.ApplicationEvents1Minimize(&form); }); });
    return application->run();
}
