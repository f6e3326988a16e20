// Backup Vitrano: the unattended backup agent of the Vitrano point of sale.
#include "app/AgentComponents.h"
#include "app/Backup.h"
#include "app/FailureText.h"
#include "app/LoggedDesktop.h"
#include "config/Installation.h"
#include "net/OwnThreadCall.h"
#include "platform/DesktopApplication.h"
#include "platform/Environment.h"
#include "platform/Failure.h"
#include "platform/Process.h"
#include "platform/SystemPaths.h"

#include <string>
#include <vector>

using namespace vitrano;

namespace {

// The agent from its start to its end; returns the process's exit code.
int runAgent(int argc, char* argv[]) {
    const auto application = platform::makeDesktopApplication(argc, argv, app::kApplicationTitle);
    if (!application->singleInstance().claim(std::string("one_instance_") + app::kApplicationTitle + "9"))
        return 0;

    platform::restartWhenEndedBySystem();

    app::AgentLog log(app::agentLogFile());
    // A switch left set on a shop's computer would send its backups elsewhere unseen: the log's
    // first line names every one (the tooltip says so too).
    if (const std::vector<std::string> switches = config::testSwitchesSet(); !switches.empty()) {
        std::string named;
        for (const std::string& setting : switches)
            named += (named.empty() ? "" : " ") + setting;
        log.write("test switches",
                  named + ": this agent works on a test installation or test servers, not the shop's own");
    }
    if (platform::runsElevated())
        log.write("elevated", "this agent runs with administrator rights: the files it writes in the staging "
                              "folder belong to the administrators");
    app::LoggedDesktop desktop(
        application->desktop(),
        [&log](const std::string& kind, const std::string& text) { log.write(kind, text); });
    // A server setting of the environment that cannot be used is said at once, not a crash.
    try {
        config::ftpServer();
        config::crmServer();
    } catch (const platform::Failure& failure) {
        log.write("failure", failure.what());
        desktop.messageBoxes().showMessageBox(
            platform::failureDisplayText(app::messageBoxText(app::failureText(failure))),
            platform::MessageIcon::Error);
        return 2;
    }
    const std::string adsIniFolder = config::adsIniFolder();
    app::TBackupForm1 form(
        desktop,
        [&desktop, &adsIniFolder, &log](app::TBackupForm1& window) {
            return app::makeAgentComponents(window, desktop, adsIniFolder, log);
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

} // namespace

int main(int argc, char* argv[]) {
    const int exitCode = runAgent(argc, argv);
    // A CRM call that got no answer (the attach, a statement, a fetch, the detach) may still be waiting
    // inside the Firebird client, whose exit handlers would wait for it and then tear its state down
    // under it.
    if (net::callsStillRunning() > 0)
        platform::endProcessAtOnce(exitCode);
    return exitCode;
}
