#pragma once

#include "platform/SingleInstance.h"

#include <QLocalServer>
#include <QLockFile>
#include <memory>

namespace vitrano::platform::qt {

// A lock file for exclusivity (stale after a crash, so it is taken over) and a local socket
// through which a later start asks the first instance to come forward, one pair per user and
// display, in the user's runtime folder (or /tmp).
class QtSingleInstance final : public SingleInstance {
public:
    bool claim(const std::string& name) override;

private:
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace vitrano::platform::qt
