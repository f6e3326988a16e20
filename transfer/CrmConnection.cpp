#include "transfer/CrmConnection.h"

#include "platform/Failure.h"
#include "transfer/OwnThreadCall.h"

namespace vitrano::transfer {

CrmConnection::CrmConnection(std::string name, CrmSettings settings, NetworkWait wait)
    : name_(std::move(name)), settings_(std::move(settings)), wait_(std::move(wait)) {}

std::unique_ptr<transfer::FirebirdCursor> CrmConnection::execute(const std::string& sql,
                                                                 const std::string& owner) {
    if (!connection_) {
        if (!client_)
            client_ = transfer::loadFirebirdClient(settings_.clientLibrary, name_);
        connection_ = attach();
    }
    try {
        return connection_->execute(sql, owner);
    } catch (const platform::Failure&) {
        // A connection the server has dropped would fail every later run of this unattended
        // agent: forget it, so that the next statement connects afresh.
        if (!connection_->alive())
            connection_.reset();
        throw;
    }
}

// The client library's attach cannot be told to give up: it runs on a thread of its own, so that
// the event loop goes on and the wait ends at the limit, even when the server takes the connection
// and never answers. The library's own connect time-out ends an abandoned attach soon after.
std::unique_ptr<transfer::FirebirdConnection> CrmConnection::attach() const {
    const FirebirdLogin login{crmConnectionString(settings_), settings_.user, settings_.password,
                              settings_.connectLimit};
    return callOnItsOwnThread<std::unique_ptr<transfer::FirebirdConnection>>(
        [client = client_, login, owner = name_] { return client->connect(login, owner); }, wait_,
        wait_.deadlineAfter(settings_.connectLimit),
        name_ + ": Unable to complete network request to host \"" + settings_.host + "\": no answer within " +
            std::to_string(settings_.connectLimit.count()) + " seconds.");
}

void CrmConnection::disconnect() {
    if (auto connection = std::move(connection_))
        connection->disconnect(name_);
}

} // namespace vitrano::transfer
