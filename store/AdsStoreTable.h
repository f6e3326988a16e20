#pragma once

#include "platform/DateTime.h"
#include "store/AdsIni.h"
#include "store/AdtTable.h"
#include "store/StoreTable.h"

#include <memory>
#include <optional>
#include <string>

namespace vitrano::store {

// The store table CadLojas.adt in the data folder of the "VITRANO" alias, read and written
// through the table file itself (no engine). The alias is resolved when the table is created
// (with the window) and again only while it is invalid. The table is opened shared and writable;
// the store record is read on opening and its date read again under a record lock when advanced.
class AdsStoreTable final : public StoreTable {
public:
    // applicationFolder: the folder of the executable, first in the search for ads.ini.
    AdsStoreTable(const platform::Clock& clock, std::string applicationFolder);

    void open() override;
    void close() override;
    bool isOpen() const override { return table_ != nullptr; }

    platform::Date nextBackupDate() override;
    std::string nextBackupDateText() override;
    std::string companyName() override;
    std::string taxId() override;
    void advanceNextBackupDate() override;

    std::string dataFolder() const override;

private:
    void connect();
    const store::AdtTable& openTable() const;
    std::string text(const char* column) const;

    const platform::Clock& clock_;
    std::string applicationFolder_;
    std::optional<store::AdsAlias> alias_;
    bool connected_ = false;
    std::unique_ptr<store::AdtTable> table_;
    std::optional<std::uint32_t> storeRecord_; // none in a table without an active record
    std::string recordBytes_;
};

} // namespace vitrano::store
