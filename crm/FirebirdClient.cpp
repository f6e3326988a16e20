/*
 * Loads the Firebird client library, checks that it offers the object interface of Firebird 3 or
 * later, and wraps that interface in Client, Connection and Cursor. Client::connect attaches in
 * LATIN1, reads the database's dialect, starts one transaction and hands all three to a
 * Connection. Connection::execute prepares a statement and opens a Cursor over its output
 * metadata. Cursor::fetch fills a row buffer at the offsets recorded at open, and Cursor::value
 * decodes one field from it. Errors caught as FbException in connect, execute, fetch and
 * disconnect become a platform::Failure through raise, prefixed with the asking component's name;
 * teardown uses Quiet status objects so destructors do not throw.
 */
#include "crm/FirebirdClient.h"

#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/LibraryFolderSafety.h"
#include "platform/ScopeExit.h"
#include "platform/SharedLibrary.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstring>
#include <firebird/Interface.h>
#include <utility>

// Over the client's object interface: the library exports one function, fb_get_master_interface,
// and everything else is reached through the interfaces it hands out.
namespace vitrano::crm {
namespace {

using Firebird::FbException;

// A status vector of the client for one call sequence. Throwing raises FbException on every error;
// Quiet only records it (for clean-up that must not throw).
template <typename Wrapper> class Status : public Wrapper {
public:
    // Each status object comes fresh from the master and is given back by dispose when it goes out
    // of scope.
    explicit Status(Firebird::IMaster* master) : Wrapper(master->getStatus()) {}
    ~Status() { this->dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    // Only the error bit counts: a call that leaves just warnings is not a failure.
    bool failed() const { return this->getState() & Firebird::IStatus::STATE_ERRORS; }
};
using Throwing = Status<Firebird::ThrowStatusWrapper>;
using Quiet = Status<Firebird::CheckStatusWrapper>;

// The client's text for an error ("Unable to complete network request to host ...", one line per
// part of the status vector) and the error's code, with the asking component's name in front.
[[noreturn]] void raise(Firebird::IUtil* util, const FbException& error, const std::string& owner) {
    // formatStatus writes no more than the buffer's size; the std::min below keeps the view inside
    // the buffer whatever length it reports.
    char text[2048];
    const unsigned length = util->formatStatus(text, sizeof text, error.getStatus());
    const intptr_t* vector = error.getStatus()->getErrors();
    // The code is the first GDS code when the vector starts with isc_arg_gds, otherwise 0; for
    // example, a rejected connection reports 335544421.
    const intptr_t code = vector[0] == isc_arg_gds ? vector[1] : 0;
    // Names the server quotes (tables, columns) arrive in the connection's character set.
    const std::string words =
        platform::utf8FromLatin1(std::string_view(text, std::min<size_t>(length, sizeof text))) +
        "\nError Code: " + std::to_string(code);
    // The message carries the owner and the words together, while component and ownWords keep them
    // apart for whoever reads the facts.
    throw platform::Failure(platform::FailureKind::Crm, owner + ": " + words,
                            {.component = owner, .ownWords = words});
}

// Where a field lies in the row buffer, and how to read it.
struct Field {
    // Byte offset of the value inside the row buffer.
    unsigned offset = 0;
    // Byte offset of the field's 2-byte null indicator; a nonzero indicator means null.
    unsigned nullOffset = 0;
    // Length in bytes as the metadata gives it: the declared size for CHAR, the size of the data
    // without its length prefix for VARCHAR.
    unsigned length = 0;
    // The SQL type with its nullable bit cleared, so that it compares equal to SQL_SHORT, SQL_LONG
    // and so on.
    unsigned sqlType = 0;
};

// A scaled integer (NUMERIC or DECIMAL stored as SMALLINT, INTEGER or BIGINT, e.g. scale -2) maps
// to Other, so it is never read as a whole number.
FirebirdType typeOf(unsigned sqlType, int scale) {
    switch (sqlType) {
    case SQL_TEXT:
        return FirebirdType::Char;
    case SQL_VARYING:
        return FirebirdType::Varchar;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        return scale == 0 ? FirebirdType::Integer : FirebirdType::Other;
    default:
        return FirebirdType::Other;
    }
}

// memcpy reads the bytes without relying on their alignment, and the return widens the value to 64
// bits, keeping its sign.
template <typename Integer> std::int64_t readInteger(const unsigned char* at) {
    Integer value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Owns the prepared statement, its output metadata and the open result set; columns_ and fields_
// are parallel, indexed by column position.
class Cursor final : public FirebirdCursor {
public:
    Cursor(Firebird::IMaster* master, std::string owner) : master_(master), owner_(std::move(owner)) {}

    // Per the client's convention, a successful close or free also releases the interface; only
    // after a failure does it have to be released by hand.
    ~Cursor() override {
        Quiet status(master_);
        if (resultSet_) {
            resultSet_->close(&status);
            if (status.failed())
                resultSet_->release();
        }
        // Clears the result set's failure so that the statement's free is judged on its own.
        status.init();
        if (statement_) {
            statement_->free(&status);
            if (status.failed())
                statement_->release();
        }
        if (metadata_)
            metadata_->release();
    }

    // Members are set as each step succeeds, so when a step throws, the destructor releases
    // exactly what was acquired before it.
    void open(Throwing& status, Firebird::IAttachment* attachment, Firebird::ITransaction* transaction,
              const std::string& sql, unsigned dialect) {
        statement_ = attachment->prepare(&status, transaction, 0, sql.c_str(), dialect,
                                         Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        metadata_ = statement_->getOutputMetadata(&status);
        const unsigned count = metadata_->getCount(&status);
        for (unsigned index = 0; index < count; ++index) {
            // The low bit of a type marks it nullable; masking it off makes, for example, a
            // nullable VARCHAR match SQL_VARYING.
            const unsigned sqlType = metadata_->getType(&status, index) & ~1u;
            columns_.push_back(
                {metadata_->getField(&status, index), typeOf(sqlType, metadata_->getScale(&status, index))});
            fields_.push_back({metadata_->getOffset(&status, index), metadata_->getNullOffset(&status, index),
                               metadata_->getLength(&status, index), sqlType});
        }
        // 8-byte elements keep every field of the message suitably aligned.
        buffer_.resize((metadata_->getMessageLength(&status) + 7) / 8);
        // Opened in the connection's transaction with no input parameters, using the same metadata
        // that laid out buffer_.
        resultSet_ = statement_->openCursor(&status, transaction, nullptr, nullptr, metadata_, 0);
    }

    const std::vector<FirebirdColumn>& columns() const override { return columns_; }

    // fetchNext returns RESULT_OK when it delivers a row and RESULT_NO_DATA at the end, which
    // gives false.
    bool fetch() override {
        Throwing status(master_);
        try {
            positioned_ = resultSet_->fetchNext(&status, buffer_.data()) == Firebird::IStatus::RESULT_OK;
        } catch (const FbException& error) {
            // Cleared before raising so that value() reads null after a failed fetch rather than a
            // stale row.
            positioned_ = false;
            raise(master_->getUtilInterface(), error, owner_);
        }
        return positioned_;
    }

    // Returns the default value, which is null with empty text and 0, both before any row and when
    // the indicator is set; fields_.at throws std::out_of_range for an index past the last column.
    FirebirdValue value(std::size_t column) const override {
        FirebirdValue value;
        const auto* row = reinterpret_cast<const unsigned char*>(buffer_.data());
        const Field& field = fields_.at(column);
        if (!positioned_ || readInteger<std::int16_t>(row + field.nullOffset) != 0)
            return value;
        value.null = false;
        const unsigned char* at = row + field.offset;
        switch (columns_[column].type) {
        case FirebirdType::Char: {
            std::string_view text(reinterpret_cast<const char*>(at), field.length);
            // Trailing blanks are cut. An all-blank value gives npos, and npos + 1 wraps to 0, so
            // it becomes the empty text.
            value.text = platform::utf8FromLatin1(text.substr(0, text.find_last_not_of(' ') + 1));
            break;
        }
        case FirebirdType::Varchar:
            value.text = platform::utf8FromLatin1(
                std::string_view(reinterpret_cast<const char*>(at + 2), readInteger<std::uint16_t>(at)));
            break;
        case FirebirdType::Integer:
            // The width read follows the stored type: 2, 4 or 8 bytes.
            value.integer = field.sqlType == SQL_SHORT  ? readInteger<std::int16_t>(at)
                            : field.sqlType == SQL_LONG ? readInteger<std::int32_t>(at)
                                                        : readInteger<std::int64_t>(at);
            break;
        // Non-null, but its text stays empty and its integer 0.
        case FirebirdType::Other:
            break;
        }
        return value;
    }

private:
    Firebird::IMaster* master_;
    std::string owner_;
    Firebird::IStatement* statement_ = nullptr;
    Firebird::IMessageMetadata* metadata_ = nullptr;
    Firebird::IResultSet* resultSet_ = nullptr;
    std::vector<FirebirdColumn> columns_;
    std::vector<Field> fields_;
    std::vector<std::int64_t> buffer_;
    // True only after a fetch that returned a row.
    bool positioned_ = false;
};

// Owns the attachment and its transaction until end() gives them up.
class Connection final : public FirebirdConnection {
public:
    Connection(Firebird::IMaster* master, Firebird::IAttachment* attachment,
               Firebird::ITransaction* transaction, unsigned dialect)
        : master_(master), attachment_(attachment), transaction_(transaction), dialect_(dialect) {}

    // After a successful disconnect both pointers are null and this does nothing.
    ~Connection() override {
        Quiet status(master_);
        end(status);
    }

    std::unique_ptr<FirebirdCursor> execute(const std::string& sql, const std::string& owner) override {
        // The cursor exists before open, so when open throws, raise's exception unwinds through it
        // and its destructor frees the partly opened statement.
        auto cursor = std::make_unique<Cursor>(master_, owner);
        Throwing status(master_);
        try {
            cursor->open(status, attachment_, transaction_, sql, dialect_);
        } catch (const FbException& error) {
            raise(master_->getUtilInterface(), error, owner);
        }
        return cursor;
    }

    bool alive() override {
        Quiet status(master_);
        // A quiet status, so an attachment that no longer answers gives false instead of throwing.
        attachment_->ping(&status);
        return !status.failed();
    }

    void disconnect(const std::string& owner) override {
        Throwing status(master_);
        try {
            end(status);
        } catch (const FbException& error) {
            // The pointers for what was already ended are null, so this second pass only quietly
            // finishes what remains, e.g. detaches after a failed commit, before the first error
            // is raised.
            Quiet quiet(master_);
            end(quiet);
            raise(master_->getUtilInterface(), error, owner);
        }
    }

private:
    // Commit and detach; on success each releases its interface, after a failure it is released
    // here, so that the connection ends closed whatever the server answered.
    template <typename StatusType> void end(StatusType& status) {
        // std::exchange nulls the member first, so no later end() call touches this transaction
        // again, whether or not it ends well.
        if (transaction_) {
            auto* transaction = std::exchange(transaction_, nullptr);
            {
                // With a Throwing status a failed commit leaves through this guard, which
                // releases; with a Quiet one the error is only recorded, and the check below
                // releases instead.
                const platform::ScopeFail release([transaction] { transaction->release(); });
                transaction->commit(&status);
            }
            if (status.failed())
                transaction->release();
        }
        // Clears the commit's error so that the detach is judged on its own.
        status.init();
        if (attachment_) {
            auto* attachment = std::exchange(attachment_, nullptr);
            {
                const platform::ScopeFail release([attachment] { attachment->release(); });
                attachment->detach(&status);
            }
            if (status.failed())
                attachment->release();
        }
    }

    Firebird::IMaster* master_;
    Firebird::IAttachment* attachment_;
    Firebird::ITransaction* transaction_;
    unsigned dialect_;
};

// The database's SQL dialect, which statements must be prepared in.
unsigned sqlDialect(Throwing& status, Firebird::IAttachment* attachment) {
    const unsigned char items[] = {isc_info_db_sql_dialect, isc_info_end};
    unsigned char reply[16] = {};
    attachment->getInfo(&status, sizeof items, items, sizeof reply, reply);
    // Any other first byte, such as a reply the server could not fill, falls back to the client's
    // current dialect.
    if (reply[0] != isc_info_db_sql_dialect)
        return SQL_DIALECT_CURRENT;
    return reply[3]; // after the item and its two-byte length: one byte suffices for 1..3
}

class Client final : public FirebirdClient {
public:
    // The dispatcher is never released: it belongs to the library, which stays loaded.
    explicit Client(Firebird::IMaster* master) : master_(master), provider_(master->getDispatcher()) {}

    // The DPB carries user, password and the LATIN1 character set; the connect timeout goes in
    // only when positive, so zero keeps the client's own setting.
    std::unique_ptr<FirebirdConnection> connect(const FirebirdLogin& login,
                                                const std::string& owner) override {
        Throwing status(master_);
        Firebird::IUtil* util = master_->getUtilInterface();
        Firebird::IXpbBuilder* dpb = nullptr;
        Firebird::IAttachment* attachment = nullptr;
        try {
            dpb = util->getXpbBuilder(&status, Firebird::IXpbBuilder::DPB, nullptr, 0);
            dpb->insertString(&status, isc_dpb_user_name, login.user.c_str());
            dpb->insertString(&status, isc_dpb_password, login.password.c_str());
            dpb->insertString(&status, isc_dpb_lc_ctype, "LATIN1");
            if (login.connectTimeout.count() > 0)
                dpb->insertInt(&status, isc_dpb_connect_timeout,
                               static_cast<int>(login.connectTimeout.count()));
            attachment = provider_->attachDatabase(&status, login.database.c_str(),
                                                   dpb->getBufferLength(&status), dpb->getBuffer(&status));
            // Disposed right after the attach and nulled, so the catch below never disposes it
            // twice.
            dpb->dispose();
            dpb = nullptr;
            const unsigned dialect = sqlDialect(status, attachment);
            // Reads see what others committed up to each statement; nothing waits on locks of
            // readers (record versions).
            const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                         isc_tpb_rec_version, isc_tpb_wait};
            Firebird::ITransaction* transaction = attachment->startTransaction(&status, sizeof tpb, tpb);
            // The Connection now owns attachment and transaction; it ends them itself when
            // destroyed.
            return std::make_unique<Connection>(master_, attachment, transaction, dialect);
        } catch (const FbException& error) {
            if (dpb)
                dpb->dispose();
            // An attachment that exists here means a later step failed (dialect or transaction);
            // it is detached quietly, and released by hand only when the detach fails.
            if (attachment) {
                Quiet quiet(master_);
                attachment->detach(&quiet);
                if (quiet.failed())
                    attachment->release();
            }
            raise(util, error, owner);
        }
    }

private:
    Firebird::IMaster* master_;
    Firebird::IProvider* provider_;
};

} // namespace

// Checks run in this order: whether others can change the file, then the load's failure kind, then
// the entry point, each with its own FailureKind for the one who supports the shop.
std::unique_ptr<FirebirdClient> loadFirebirdClient(const std::string& libraryPath, const std::string& owner) {
    const std::string failure = owner + ": Cannot load the Firebird client library " + libraryPath + ": ";
    // Loading runs the library's code: one that users may change is never loaded.
    if (const std::optional<std::string> whom = platform::libraryChangeableByOthers(libraryPath))
        throw platform::Failure(platform::FailureKind::FirebirdClientUnsafe, failure + "not loaded, since " + *whom,
                                {.subject = platform::utf8Path(platform::fsPath(libraryPath).parent_path()),
                                 .component = owner});
    platform::LibraryLoadFailure why;
    const auto library = platform::SharedLibrary::load(libraryPath, why);
    // Whoever supports the shop reads these: what was found, and what belongs there instead.
    if (!library && why.kind == platform::LibraryLoadFailure::Kind::Missing)
        throw platform::Failure(platform::FailureKind::FirebirdClientMissing, failure + "there is no such file",
                                {.subject = libraryPath, .component = owner});
    if (!library && why.kind == platform::LibraryLoadFailure::Kind::NotALibrary)
        throw platform::Failure(platform::FailureKind::FirebirdClientDamaged,
                                failure + "it is no library (damaged, or another kind of file): " + why.reason,
                                {.subject = libraryPath, .component = owner});
    if (!library && why.kind == platform::LibraryLoadFailure::Kind::OtherArchitecture)
        throw platform::Failure(platform::FailureKind::FirebirdClient32Bit,
                                failure + "it is a 32-bit library; the agent needs the 64-bit client",
                                {.subject = libraryPath, .component = owner});
    // Names the dependency when the loader reported one, and lists it in files.
    if (!library && why.kind == platform::LibraryLoadFailure::Kind::DependencyMissing)
        throw platform::Failure(
            platform::FailureKind::FirebirdClient,
            failure + (why.missingDependency.empty() ? "a library it needs is missing"
                                                     : why.missingDependency + ", which it needs, is missing"),
            {.subject = libraryPath,
             .component = owner,
             .files = why.missingDependency.empty() ? std::vector<std::string>{}
                                                    : std::vector<std::string>{why.missingDependency}});
    if (!library)
        throw platform::Failure(platform::FailureKind::FirebirdClient, failure + why.reason,
                                {.subject = libraryPath, .component = owner, .ownWords = why.reason});
    using Entry = Firebird::IMaster* (*)();
    const auto entry = reinterpret_cast<Entry>(library->symbol("fb_get_master_interface"));
    // Clients before Firebird 3 speak only the old call interface.
    if (!entry && library->symbol("isc_attach_database"))
        throw platform::Failure(platform::FailureKind::FirebirdClientOld,
                                failure + "it has no fb_get_master_interface (older than Firebird 3)",
                                {.subject = libraryPath, .component = owner});
    if (!entry)
        throw platform::Failure(platform::FailureKind::FirebirdClient,
                                failure + "it has no fb_get_master_interface (not a Firebird 3 client)",
                                {.subject = libraryPath, .component = owner});
    // The master is fetched once and shared by the client and every connection and cursor it
    // makes.
    return std::make_unique<Client>(entry());
}

} // namespace vitrano::crm
