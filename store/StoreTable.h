#pragma once

#include "platform/DateTime.h"

#include <string>

namespace vitrano::store {

// The store table CadLojas.adt of the POS's data folder, and its store record: the first
// active row. The data folder is the one that the "VITRANO" alias of ads.ini names.
// Failures are raised as platform::Failure: the engine's refusals of kind StoreTable, with the
// component's name "Table1" and the engine's words among their facts; a record that cannot serve
// (no active row, a date outside the calendar) of kind StoreRecord; no alias of kind AdsAlias.
class StoreTable {
public:
    virtual ~StoreTable() = default;

    // Connects on first use ("TAdsConnection.AliasName is not valid" while the alias is
    // unresolved), opens the table shared and read-only, and positions on the store record.
    virtual void open() = 0;
    // Closing a closed table does nothing; the connection stays.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // DataBackup; the empty date when the column is empty.
    virtual platform::Date nextBackupDate() = 0;
    // DataBackup as "dd/MM/yyyy"; the empty text when the column is empty.
    virtual std::string nextBackupDateText() = 0;
    // RazaoSocial and CNPJ, trailing blanks removed.
    virtual std::string companyName() = 0;
    virtual std::string taxId() = 0;
    // DataBackup becomes tomorrow by the clock, whatever it held; the file is opened for writing
    // only for this.
    virtual void advanceNextBackupDate() = 0;

    // The data folder exactly as the alias entry names it; the empty text while the alias
    // is unresolved. Needs neither an open table nor a connection.
    virtual std::string dataFolder() const = 0;
};

} // namespace vitrano::store
