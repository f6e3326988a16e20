#pragma once

#include "app/AgentLog.h"
#include "app/Backup.h"

#include <string>

namespace vitrano::app {

// The log file and the last run's result, in the staging folder.
std::string agentLogFile();
std::string lastResultFile();

// The installed agent's components: the system clock and connectivity test, the store table of
// the data folder that ads.ini names, the zip archive builder, the CRM lookup and the FTP client,
// the agent's log. adsIniFolder is where ads.ini is searched first.
Components makeAgentComponents(TBackupForm1& form, platform::Desktop& desktop,
                               const std::string& adsIniFolder, AgentLog& log);

} // namespace vitrano::app
