#pragma once

#include "platform/DateTime.h"

#include <optional>
#include <string>
#include <string_view>

namespace vitrano::archive {

// What the name of a final archive, "BACKUP_Vitrano_<ddMMyyyy>_<company>.zip", tells.
struct DatedArchiveName {
    platform::Date date;
    std::string company; // the part between the date's "_" and ".zip"
};

// The date and company of a name of exactly that form with a real calendar date; none for any
// other name (".zip.parcial", "backup_vitrano_...", a day 32).
std::optional<DatedArchiveName> parseDatedArchiveName(std::string_view name);

} // namespace vitrano::archive
