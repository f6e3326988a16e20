/*
 * Reads and updates the single store record of CadLojas.adt, located through the VITRANO alias in
 * ads.ini. connect resolves the alias, open checks the table type, finds the file and loads the
 * first active record's bytes, and the getters decode columns from those bytes; each of them
 * throws while the table is closed. advanceNextBackupDate writes tomorrow's date and keeps the
 * returned bytes. Failures of kind Unexpected inside these operations are reported as failures of
 * the "Table1" component.
 */
#include "store/AdsStoreTable.h"

#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/SystemPaths.h"

namespace vitrano::store {
namespace {

const std::string kComponent = "Table1";
const std::string kAlias = "VITRANO";
const std::string kTableName = "CadLojas.adt";
constexpr const char* kNextBackup = "DataBackup";
constexpr const char* kCompanyName = "RazaoSocial";
constexpr const char* kTaxId = "CNPJ";

// The table component's failure: the engine's words, with the component's name in front.
platform::Failure table1Failure(const std::string& engineWords) {
    return platform::Failure(platform::FailureKind::StoreTable, kComponent + ": " + engineWords,
                             {.component = kComponent, .ownWords = engineWords});
}

// Runs an operation of the table component, giving its failures the component's name; a failure
// of the store record itself stays as it is.
template <typename Operation> auto asTableComponent(Operation operation) {
    try {
        return operation();
    } catch (const platform::Failure& failure) {
        if (failure.kind() != platform::FailureKind::Unexpected)
            throw;
        throw table1Failure(failure.what());
    }
}

std::string tableTypeName(char letter) {
    switch (letter) {
    case 'N':
        return "NTX";
    case 'C':
        return "CDX";
    case 'V':
        return "VFP";
    }
    // 'A' and any unlisted letter give "ADT"; the name serves only the error text.
    return "ADT";
}

// The store table in the data folder, its name matched without regard to case as Windows does;
// the exact name first.
std::string storeTablePath(const std::string& folder) {
    const std::string exact = platform::joinPath(folder, kTableName);
    std::error_code error;
    if (std::filesystem::exists(platform::fsPath(exact), error))
        return exact;
    // Falls back to the first non-directory entry findEntries gives for the name; with none, the
    // exact path is returned anyway.
    for (const platform::DirectoryEntry& entry : platform::findEntries(folder, kTableName))
        if (!entry.isDirectory)
            return platform::joinPath(folder, entry.name);
    return exact;
}

} // namespace

// The alias may be none here; connect tries again, so an ads.ini that appears later is still
// found.
AdsStoreTable::AdsStoreTable(const platform::Clock& clock, std::string applicationFolder)
    : clock_(clock), applicationFolder_(std::move(applicationFolder)),
      alias_(store::resolveAdsAlias(kAlias, applicationFolder_)) {}

void AdsStoreTable::connect() {
    if (connected_)
        return;
    if (!alias_)
        alias_ = store::resolveAdsAlias(kAlias, applicationFolder_);
    if (!alias_)
        throw platform::Failure(platform::FailureKind::AdsAlias, "TAdsConnection.AliasName is not valid",
                                {.ownWords = "TAdsConnection.AliasName is not valid"});
    connected_ = true;
}

void AdsStoreTable::open() {
    // Once open, nothing is re-read; only close followed by open loads the record again.
    if (table_)
        return;
    connect();
    asTableComponent([&] {
        const char type = alias_->tableType;
        // A missing type ('\0') and 'A' are both accepted.
        if (type != '\0' && type != 'A')
            throw platform::Failure("the alias " + kAlias + " names " + tableTypeName(type) + " tables; '" +
                                    kTableName + "' can only be opened as an ADT table");
        auto table = std::make_unique<store::AdtTable>(storeTablePath(dataFolder()));
        storeRecord_ = table->firstActiveRecord(&recordBytes_);
        // table_ is set only after the record is read, so a failure leaves the component closed
        // and a later open retries.
        table_ = std::move(table);
    });
}

void AdsStoreTable::close() {
    table_.reset();
    storeRecord_.reset();
    recordBytes_.clear();
}

const store::AdtTable& AdsStoreTable::openTable() const {
    if (!table_)
        throw table1Failure("Cannot perform this operation on a closed dataset");
    return *table_;
}

platform::Date AdsStoreTable::nextBackupDate() {
    const store::AdtTable& table = openTable();
    return asTableComponent([&] {
        const store::AdtColumn& column = table.dateColumn(kNextBackup);
        // With no active row the date is empty, not a failure.
        const platform::Date date = storeRecord_ ? store::adtDate(recordBytes_, column) : platform::Date();
        // A value no calendar holds would show as a nonsense date and never come due.
        if (!date.isEmpty() && (date.year() < 1 || date.year() > 9999))
            throw platform::Failure(platform::FailureKind::StoreRecord,
                                    "the next backup date (" + std::string(kNextBackup) + ") in '" + table.path() +
                                        "' is outside the calendar (day number " +
                                        std::to_string(date.julianDay()) +
                                        "); it must be set again in the point of sale",
                                    {.subject = table.path()});
        return date;
    });
}

std::string AdsStoreTable::nextBackupDateText() {
    return nextBackupDate().text();
}

std::string AdsStoreTable::companyName() {
    return text(kCompanyName);
}

std::string AdsStoreTable::taxId() {
    return text(kTaxId);
}

std::string AdsStoreTable::text(const char* name) const {
    const store::AdtTable& table = openTable();
    return asTableComponent([&] {
        const store::AdtColumn& column = table.column(name);
        if (!column.isCharacter())
            throw platform::Failure("Field '" + column.name + "' is not a character column (" +
                                    store::adtTypeName(column.type) + ") in '" + table.path() + "'");
        return storeRecord_ ? store::adtText(recordBytes_, column) : std::string();
    });
}

void AdsStoreTable::advanceNextBackupDate() {
    // Called for its check alone: it throws while the table is closed.
    openTable();
    asTableComponent([&] {
        // The engine would append a row holding only the date; the POS expects its own rows.
        if (!storeRecord_)
            throw platform::Failure(platform::FailureKind::StoreRecord,
                                    "'" + table_->path() +
                                        "' has no store record (no active row); the next backup date was not "
                                        "stored",
                                    {.subject = table_->path()});
        // Based on the clock, not on the stored date: on 10/12/2026 it writes 11/12/2026.
        const platform::Date tomorrow = clock_.now().date.addDays(1);
        // The bytes writeDate returns replace the cached record, so later reads see the new date
        // without reopening.
        recordBytes_ = table_->writeDate(*storeRecord_, kNextBackup, tomorrow);
    });
}

std::string AdsStoreTable::dataFolder() const {
    // Empty while no alias is resolved.
    return alias_ ? store::adsDataFolder(alias_->path) : std::string();
}

} // namespace vitrano::store
