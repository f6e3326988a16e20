#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vitrano::platform {

// What failed: one kind for each thing the shop or its support can act on. The window words each
// kind for the shop; the failure itself carries only facts.
enum class FailureKind {
    Unexpected,         // nothing more specific is known: a fault of the agent's own
    Settings,           // a setting of the environment (a test switch) that cannot be used
    AdsAlias,           // ads.ini names no data folder under the alias VITRANO
    StoreTable,         // the store table's engine refused: ownWords is its error, component "Table1"
    StoreRecord,        // the store record cannot serve: no active row, a date outside the calendar
    DataFolder,         // the data folder holds no tables, or is the staging folder itself
    StagingFolder,      // a file in the staging folder cannot be removed or replaced
    DiskRoom,           // not enough free space on the staging folder's disk: free and needed
    FileUnreadable,     // a table or receipt could not be read or staged: it is left out
    FilesLeftOut,       // the backup lacks files that could not be read: files names them
    Archive,            // an archive could not be written or failed its check: subject is the archive
    FirebirdClient,     // the Firebird client library cannot be loaded: subject is its path
    FirebirdClient32Bit, // the Firebird client library is a 32-bit one
    FirebirdClientOld,  // the Firebird client library predates Firebird 3
    FirebirdClientMissing, // no file at the Firebird client library's path: subject is the path
    FirebirdClientDamaged, // the file there is no library (damaged, or another kind of file)
    FirebirdClientUnsafe, // users other than administrators may change it: subject is its folder
    Crm,                // the CRM database: ownWords is the client's text, component "Zeos_FB_CRM"
    NoRemoteFolder,     // the CRM names no remote folder for the shop: subject is the tax id
    HostingServer,      // the hosting FTP server could not be reached or refused the login
    ServerIdentity,     // the hosting FTP server showed another key than the one remembered for it, or no
                        // longer offers TLS: nothing was sent, not even the user; subject is the server
    Transfer,           // the archive's transfer to the hosting failed: keep it last (kFailureKinds)
};
inline constexpr int kFailureKinds = static_cast<int>(FailureKind::Transfer) + 1;

// The facts of a failure: what it concerns and the words of whoever refused, untranslated.
struct FailureFacts {
    // Each with its default, so that a failure names only the facts it has ({.subject = path}).
    std::string subject = {};   // a path, a server as host:port, a tax id
    std::string component = {}; // the component whose message ownWords is ("Table1", "Zeos_FB_CRM")
    std::string ownWords = {};  // the system's, the server's, the engine's or the library's own words
    std::vector<std::string> files = {}; // the files concerned
    std::uint64_t freeBytes = 0, neededBytes = 0;
};

// The one failure of the agent: a kind, its facts, and what() in English for the log that support
// staff read. Lower layers raise or return it; only the window and the support tool choose the
// words a person reads.
class Failure : public std::runtime_error {
public:
    Failure(FailureKind kind, const std::string& logText, FailureFacts facts = {})
        : std::runtime_error(logText), kind_(kind), facts_(std::move(facts)) {}
    // A failure of no known kind yet: a layer above names what failed (classifiedAs).
    explicit Failure(const std::string& logText) : Failure(FailureKind::Unexpected, logText) {}

    FailureKind kind() const { return kind_; }
    const FailureFacts& facts() const { return facts_; }

    // This failure as what failed at a higher level, its facts kept: the kind changes only while
    // no layer below knew it.
    Failure classifiedAs(FailureKind kind) const;
    // As kind whatever it was, the log text and subject those of the higher level.
    Failure as(FailureKind kind, const std::string& logText, const std::string& subject) const;

private:
    FailureKind kind_;
    FailureFacts facts_;
};

// The silent abort: unwinds like a failure, but the failure display shows nothing.
// Raised at the agent's event points once the user has chosen to end the program.
class SilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

// Any exception but the silent abort as the agent's failure: a Failure as it is, anything else
// (a library's or the standard library's) as Unexpected with its text.
Failure asFailure(const std::exception& raised);

// The text the failure display shows: the message, with a full stop appended when its last
// character sorts after ".".
std::string failureDisplayText(const std::string& message);

} // namespace vitrano::platform
