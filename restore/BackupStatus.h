#pragma once

#include "crm/ShopFolders.h"
#include "platform/DateTime.h"
#include "restore/HostingServer.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vitrano::restore {

// A shop's newest backup on the hosting server.
struct ShopBackupStatus {
    crm::ShopFolder shop;
    std::optional<RemoteArchive> newest;
    std::int64_t size = -1; // of the newest, as the server reports it; -1 for none
    std::string unreadable; // why its folder could not be listed, in the server's words
    bool late = true;       // no backup dated within the days allowed
};

// The newest backup in each shop's remote folder. A shop is late when it has none dated today or in
// the `days` days before. Late shops come first, those without any backup before the others, then
// by the date of their newest backup, oldest first. A folder the server refuses to list counts as
// one without backups; a server lost or out of reach is raised (platform::Failure). checkpoint is
// called before each shop; what it throws ends the report.
std::vector<ShopBackupStatus> backupStatus(
    const std::vector<crm::ShopFolder>& shops, HostingServer& hosting, const platform::Date& today, int days,
    const std::function<void()>& checkpoint = [] {});

// The statuses as a spreadsheet as a Brazilian Excel opens it: UTF-8 with its byte order mark,
// fields separated by semicolons, a header line, lines ended by CR LF.
void printBackupStatusCsv(const std::vector<ShopBackupStatus>& statuses, std::ostream& out);

// The statuses as a table for the support staff, a line a shop (its CNPJ, its name in the CRM, its
// folder, its newest backup), with a summary line.
void printBackupStatus(const std::vector<ShopBackupStatus>& statuses, const platform::Date& today, int days,
                       std::ostream& out);

} // namespace vitrano::restore
