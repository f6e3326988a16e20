#pragma once

#include "transfer/CrmSettings.h"
#include "transfer/FirebirdClient.h"
#include "transfer/NetworkWait.h"

#include <memory>
#include <string>

namespace vitrano::transfer {

// The connection to the CRM database (Zeos_FB_CRM): made by the first statement that needs it,
// kept until disconnect(). Attaching waits as `wait` says, no longer than the settings'
// connectLimit; statements, fetches and the disconnect block inside the client library.
class CrmConnection {
public:
    CrmConnection(std::string name, CrmSettings settings, NetworkWait wait = {});

    bool connected() const { return connection_ != nullptr; }

    // Executes a statement for the table `owner`, connecting first when not connected: the client
    // library is loaded from the settings' path only, and stays loaded.
    std::unique_ptr<transfer::FirebirdCursor> execute(const std::string& sql, const std::string& owner);

    // Commits and detaches; disconnecting a closed connection does nothing. The connection ends
    // closed even when the server does not answer; that failure is still raised.
    void disconnect();

private:
    std::unique_ptr<transfer::FirebirdConnection> attach() const;

    std::string name_;
    CrmSettings settings_;
    NetworkWait wait_;
    // Shared with an attach left to finish on its own thread.
    std::shared_ptr<transfer::FirebirdClient> client_;
    std::unique_ptr<transfer::FirebirdConnection> connection_;
};

} // namespace vitrano::transfer
