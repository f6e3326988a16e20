#pragma once

#include "crm/CrmSettings.h"
#include "crm/FirebirdClient.h"
#include "net/NetworkWait.h"

#include <functional>
#include <memory>
#include <string>

namespace vitrano::crm {

// The rows of one statement, and the attachment of the connection they were read on.
struct CrmRows {
    std::shared_ptr<FirebirdCursor> cursor; // shared with a call left running on it
    unsigned attachment = 0;
};

// The connection to the CRM database, its name in front of its failures' texts: made by the first
// statement that needs it, kept until disconnect(). Every call into the client library runs on a
// thread of its own and is waited for as `wait` says: the attach no longer than the settings'
// connectLimit, each statement, fetch and the detach no longer than their statementLimit. A call
// that passes its limit, or whose wait the pump ends, is left to finish on its thread with the
// attachment it holds: the next statement attaches afresh.
class CrmConnection {
public:
    CrmConnection(std::string name, CrmSettings settings, net::NetworkWait wait = {});

    bool connected() const { return connection_ != nullptr; }

    // Executes a statement for the table `owner` and moves to its first row, connecting first when
    // not connected: the client library is loaded from the settings' path only, and stays loaded.
    CrmRows execute(const std::string& sql, const std::string& owner);

    // Hands visit the current row and every one after it, to the last. visit runs on the calls'
    // threads and may be left running there: it must own what it uses.
    void readRows(const CrmRows& rows, std::function<void(const FirebirdCursor&)> visit,
                  const std::string& owner);

    // Closes the statement of the rows.
    void release(CrmRows rows, const std::string& owner);

    // Commits and detaches; disconnecting a closed connection does nothing. The connection ends
    // closed even when the server does not answer; that failure is still raised.
    void disconnect();

private:
    std::shared_ptr<FirebirdConnection> attach() const;
    template <typename Result> Result call(std::function<Result()> call, const std::string& owner);
    template <typename Object> void dispose(std::shared_ptr<Object> object, const std::string& owner);
    void abandon() noexcept;

    std::string name_;
    CrmSettings settings_;
    net::NetworkWait wait_;
    // Both shared with calls left to finish on their threads.
    std::shared_ptr<FirebirdClient> client_;
    std::shared_ptr<FirebirdConnection> connection_;
    unsigned attachment_ = 0; // how many attachments were made
};

} // namespace vitrano::crm
