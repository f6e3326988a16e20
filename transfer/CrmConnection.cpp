#include "transfer/CrmConnection.h"

#include "platform/Failure.h"

namespace vitrano::transfer {

CrmConnection::CrmConnection(std::string name, CrmSettings settings)
    : name_(std::move(name)), settings_(std::move(settings)) {}

std::unique_ptr<transfer::FirebirdCursor> CrmConnection::execute(const std::string& sql,
                                                                 const std::string& owner) {
    if (!connection_) {
        if (!client_)
            client_ = transfer::loadFirebirdClient(settings_.clientLibrary, name_);
        connection_ =
            client_->connect({crmConnectionString(settings_), settings_.user, settings_.password}, name_);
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

void CrmConnection::disconnect() {
    if (auto connection = std::move(connection_))
        connection->disconnect(name_);
}

} // namespace vitrano::transfer
