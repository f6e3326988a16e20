#pragma once

#include "platform/DateTime.h"
#include "platform/Failure.h"
#include "store/StoreTable.h"

#include <functional>
#include <string>

namespace vitrano::testing {

// An in-memory store record for tests of the parts that only read it.
class FakeStoreTable final : public store::StoreTable {
public:
    platform::Date dataBackup;
    std::string razaoSocial = "Mercado Bom Preço Ltda";
    std::string cnpj = "12.345.678/0001-90";
    std::string folder;
    const platform::Clock* clock = nullptr; // advance uses it when set
    bool opened = false;
    int advances = 0;
    std::string failOn; // "open", "read", "advance": raise there

    void open() override {
        fail("open");
        opened = true;
    }
    void close() override { opened = false; }
    bool isOpen() const override { return opened; }
    platform::Date nextBackupDate() override { return read(), dataBackup; }
    std::string nextBackupDateText() override { return read(), dataBackup.text(); }
    std::string companyName() override { return read(), razaoSocial; }
    std::string taxId() override { return read(), cnpj; }
    void advanceNextBackupDate() override {
        read();
        fail("advance");
        dataBackup = clock ? clock->now().date.addDays(1) : dataBackup.addDays(1);
        ++advances;
    }
    std::string dataFolder() const override { return folder; }

private:
    void read() {
        if (!opened)
            throw platform::Failure("Table1: Cannot perform this operation on a closed dataset");
        fail("read");
    }
    void fail(const std::string& where) {
        if (failOn == where)
            throw platform::Failure("Table1: simulated failure at " + where);
    }
};

// Reads the store table's tax id, as the run hands it to the lookup.
inline std::function<std::string()> taxIdOf(store::StoreTable& store) {
    return [&store] { return store.taxId(); };
}

} // namespace vitrano::testing
