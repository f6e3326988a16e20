#pragma once

#include "platform/DateTime.h"

#include <optional>
#include <string>

namespace vitrano::app {

// The last backup run's result at a glance: in the tray icon's tooltip and look, and kept across
// restarts in a small file beside the archives.
struct LastResult {
    std::string when; // "dd/MM/yyyy HH:mm", when the run ended
    bool sent = false;
    // Cut by the session's end (a sign-out or shutdown the user went on with): the shop has not been
    // told yet that the backup did not go out, which the next start does.
    bool cut = false;
};

// "dd/MM/yyyy HH:mm".
std::string minuteText(const platform::LocalDateTime& moment);

// None when the file is missing or unreadable: no run has been recorded.
std::optional<LastResult> loadLastResult(const std::string& file);
// Written to a temporary file, flushed to the disk and renamed over the old one; a file that cannot
// be written is let be.
void saveLastResult(const std::string& file, const LastResult& result);

// "Backup Vitrano", and on a second line "Último backup: 12/12/2026 16:03 - enviado" (or "falhou").
std::string toolTip(const std::string& title, const std::optional<LastResult>& last);

} // namespace vitrano::app
