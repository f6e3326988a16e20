#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The Firebird client library, through which the agent reads the CRM database. Text travels in the
// LATIN1 character set and is handed over as UTF-8. Every failure is a platform::Failure whose
// message starts with the name of the component that asked ("Zeos_FB_CRM: ", "ZTable1: ") followed
// by the client's or server's own text and its error code.
namespace vitrano::crm {

enum class FirebirdType {
    Char,    // fixed length text, blank-padded by the server
    Varchar, // variable length text
    Integer, // SMALLINT, INTEGER, BIGINT without a scale
    Other,   // anything else: fetched, never decoded
};

struct FirebirdColumn {
    std::string name; // as the server reports it: upper case unless declared quoted
    FirebirdType type = FirebirdType::Other;
};

// One value of the row fetched last.
struct FirebirdValue {
    bool null = true;
    std::string text;         // Char (without its pad blanks) and Varchar (as stored), as UTF-8
    std::int64_t integer = 0; // Integer
};

// The rows of one executed statement, brought from the server one at a time as they are asked for.
// Destroying it closes the statement.
class FirebirdCursor {
public:
    virtual ~FirebirdCursor() = default;

    virtual const std::vector<FirebirdColumn>& columns() const = 0;
    // Moves to the next row; false once the rows are exhausted.
    virtual bool fetch() = 0;
    // A value of the current row (the null value before the first and after the last row).
    virtual FirebirdValue value(std::size_t column) const = 0;
};

// An attachment to one database with its single read-committed, read-write transaction.
// Destroying it commits and detaches quietly when disconnect() was not called.
class FirebirdConnection {
public:
    virtual ~FirebirdConnection() = default;

    // Prepares and executes a statement in the database's own SQL dialect. A cursor that outlives
    // its connection only releases what it holds.
    virtual std::unique_ptr<FirebirdCursor> execute(const std::string& sql, const std::string& owner) = 0;
    // Whether the server still answers on this attachment.
    virtual bool alive() = 0;
    // Commits the transaction and detaches.
    virtual void disconnect(const std::string& owner) = 0;
};

struct FirebirdLogin {
    std::string database; // as the client takes it: "host:path" or "host/port:path"
    std::string user;
    std::string password;
    // The client's own limit on reaching the server (isc_dpb_connect_timeout); zero leaves the
    // client's configured one.
    std::chrono::seconds connectTimeout{0};
};

class FirebirdClient {
public:
    virtual ~FirebirdClient() = default;

    // Attaches with the LATIN1 character set and starts the transaction. Blocks inside the library;
    // it may be called on any thread.
    virtual std::unique_ptr<FirebirdConnection> connect(const FirebirdLogin& login,
                                                        const std::string& owner) = 0;
};

// The client library at exactly libraryPath. Once loaded, the library stays loaded for the life of
// the process; a library that is missing or is not a Firebird 3 client fails naming the path.
std::unique_ptr<FirebirdClient> loadFirebirdClient(const std::string& libraryPath, const std::string& owner);

} // namespace vitrano::crm
