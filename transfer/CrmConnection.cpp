#include "transfer/CrmConnection.h"

#include "platform/Failure.h"
#include "transfer/OwnThreadCall.h"
#include "transfer/TcpConnection.h"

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

// The client library cannot be told to give up, and its connect time-out (isc_dpb_connect_timeout)
// bounds only the wait for the server's first answer, not reaching the host (a host that drops
// packets held it for over two minutes, and the library's exit handler waits for it). So the
// host's port is reached first, within the limit and with the event loop running; only a host
// that answered meets the library, whose attach then runs on a thread of its own until the same
// deadline. An attach left behind finishes on its thread, which detaches it if it succeeded. A
// refused connection or an unknown host is left to the attach, which fails at once in its own
// words.
std::unique_ptr<transfer::FirebirdConnection> CrmConnection::attach() const {
    const WaitClock::time_point deadline = wait_.deadlineAfter(settings_.connectLimit);
    const std::string timedOut = name_ + ": Unable to complete network request to host \"" + settings_.host +
                                 "\": no answer within " + std::to_string(settings_.connectLimit.count()) +
                                 " s.";
    if (!settings_.host.empty()) {
        try {
            TcpConnection(settings_.host, settings_.port, deadline, wait_).close();
        } catch (const WaitTimeout&) {
            throw WaitTimeout(timedOut);
        } catch (const platform::Failure&) {
        }
    }
    const FirebirdLogin login{crmConnectionString(settings_), settings_.user, settings_.password,
                              settings_.connectLimit};
    return callOnItsOwnThread<std::unique_ptr<transfer::FirebirdConnection>>(
        [client = client_, login, owner = name_] { return client->connect(login, owner); }, wait_, deadline,
        timedOut);
}

void CrmConnection::disconnect() {
    if (auto connection = std::move(connection_))
        connection->disconnect(name_);
}

} // namespace vitrano::transfer
