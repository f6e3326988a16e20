#include "crm/CrmConnection.h"

#include "net/OwnThreadCall.h"
#include "net/TcpConnection.h"
#include "platform/Failure.h"

#include <exception>
#include <utility>

namespace vitrano::crm {
namespace {

// A cursor that keeps its attachment: the client library must not detach while a statement of the
// attachment is still being closed, on whatever thread its last holder let it go.
std::shared_ptr<FirebirdCursor> keepingItsConnection(std::shared_ptr<FirebirdConnection> connection,
                                                     std::unique_ptr<FirebirdCursor> cursor) {
    struct Held {
        std::shared_ptr<FirebirdConnection> connection;
        std::unique_ptr<FirebirdCursor> cursor; // destroyed first
    };
    const auto held = std::make_shared<Held>(Held{std::move(connection), std::move(cursor)});
    return {held, held->cursor.get()};
}

} // namespace

CrmConnection::CrmConnection(std::string name, CrmSettings settings, net::NetworkWait wait)
    : name_(std::move(name)), settings_(std::move(settings)), wait_(std::move(wait)) {}

CrmRows CrmConnection::execute(const std::string& sql, const std::string& owner) {
    if (!connection_) {
        if (!client_)
            client_ = loadFirebirdClient(settings_.clientLibrary, name_);
        connection_ = attach();
        ++attachment_;
    }
    try {
        return {call<std::shared_ptr<FirebirdCursor>>(
                    [connection = connection_, sql, owner] {
                        auto cursor = keepingItsConnection(connection, connection->execute(sql, owner));
                        cursor->fetch();
                        return cursor;
                    },
                    owner),
                attachment_};
    } catch (const platform::Failure&) {
        // A connection the server has dropped would fail every later run of this unattended
        // agent: forget it, so that the next statement connects afresh. One whose statement was
        // left running is let go already.
        if (connection_ && !call<bool>([connection = connection_] { return connection->alive(); }, owner))
            dispose(std::exchange(connection_, nullptr), owner);
        throw;
    }
}

// Rows come a batch of the network protocol at a time, most of them from the client's buffer: a
// thread for each would cost more than reading it. So each call reads for about net::kPumpInterval,
// and the event loop runs between the calls.
void CrmConnection::readRows(const CrmRows& rows, std::function<void(const FirebirdCursor&)> visit,
                             const std::string& owner) {
    const auto readSome = [cursor = rows.cursor, visit = std::move(visit)] {
        const net::WaitClock::time_point end = net::WaitClock::now() + net::kPumpInterval;
        do {
            visit(*cursor);
            if (!cursor->fetch())
                return false;
        } while (net::WaitClock::now() < end);
        return true;
    };
    while (call<bool>(readSome, owner))
        if (wait_.pump)
            wait_.pump();
}

void CrmConnection::release(CrmRows rows, const std::string& owner) {
    if (connection_ && rows.attachment == attachment_)
        dispose(std::move(rows.cursor), owner);
    else // its attachment may be held by a call left running, which closing it would wait for
        net::releaseOnItsOwnThread(std::move(rows.cursor));
}

void CrmConnection::disconnect() {
    if (auto connection = std::exchange(connection_, nullptr))
        call<void>([connection, name = name_] { connection->disconnect(name); }, name_);
}

// The client library cannot be told to give up, and its connect time-out (isc_dpb_connect_timeout)
// bounds only the wait for the server's first answer, not reaching the host (a host that drops
// packets held it for over two minutes, and the library's exit handler waits for it). So the
// host's port is reached first, within the limit and with the event loop running; only a host
// that answered meets the library, whose attach then runs on a thread of its own until the same
// deadline. An attach left behind finishes on its thread, which detaches it if it succeeded. A
// refused connection or an unknown host is left to the attach, which fails at once in its own
// words; a host that gave no answer by the deadline leaves the attach no time.
std::shared_ptr<FirebirdConnection> CrmConnection::attach() const {
    const net::WaitClock::time_point deadline = wait_.deadlineAfter(settings_.connectLimit);
    const std::string timedOutWords = "Unable to complete network request to host \"" + settings_.host +
                                      "\": no answer within " +
                                      std::to_string(settings_.connectLimit.count()) + " s.";
    if (!settings_.host.empty()) {
        try {
            net::TcpConnection(settings_.host, settings_.port, deadline, wait_).close();
        } catch (const platform::Failure&) {
            if (wait_.now() >= deadline)
                throw platform::Failure(platform::FailureKind::Crm, name_ + ": " + timedOutWords,
                                        {.component = name_, .ownWords = timedOutWords});
        }
    }
    const FirebirdLogin login{crmConnectionString(settings_), settings_.user, settings_.password,
                              settings_.connectLimit};
    return net::callOnItsOwnThread<std::shared_ptr<FirebirdConnection>>(
        [client = client_, login, owner = name_] {
            return std::shared_ptr<FirebirdConnection>(client->connect(login, owner));
        },
        wait_, deadline, name_ + ": " + timedOutWords);
}

// A call into the client library once attached. When it is left running, it holds the attachment
// inside the library (the server stopped answering, or the exit was chosen): see abandon(). A
// failure of the call's own is the server's answer, and leaves the connection as it is.
template <typename Result>
Result CrmConnection::call(std::function<Result()> call, const std::string& owner) {
    const std::string timedOut = owner + ": The CRM database at " + settings_.host + ":" +
                                 std::to_string(settings_.port) + " did not answer within " +
                                 std::to_string(settings_.statementLimit.count()) + " s.";
    return net::callOnItsOwnThread<Result>(std::move(call), wait_, wait_.deadlineAfter(settings_.statementLimit),
                                           timedOut, [this] { abandon(); });
}

// Lets go of a library object as a call, so that its release (which may reach the server) is bounded too.
template <typename Object>
void CrmConnection::dispose(std::shared_ptr<Object> object, const std::string& owner) {
    call<void>([object = std::move(object)]() mutable { object.reset(); }, owner);
}

// Everything else on an attachment that a call holds would wait inside the library for that call:
// the attachment is let go on a thread of its own, and the next statement attaches afresh. It runs
// while the pump's exception leaves, so it raises nothing.
void CrmConnection::abandon() noexcept {
    if (!connection_)
        return;
    try {
        net::releaseOnItsOwnThread(std::exchange(connection_, nullptr));
    } catch (const std::exception&) {
        // No thread could be started: the attachment was let go here instead.
    }
}

} // namespace vitrano::crm
