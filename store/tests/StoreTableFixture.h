#pragma once

#include "StoreFolder.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "store/AdsStoreTable.h"
#include "store/tools/AdtWriter.h"
#include "tests/support/FakeClock.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vitrano::testing {

// A data folder with a store table, named by the VITRANO alias of an ads.ini in the
// application's folder, and a clock standing on 10/12/2026.
class StoreTableFixture {
public:
    StoreTableFixture() {
        vitrano::platform::unsetEnvironmentVariable("adsini_path");
        writeText(applicationFolder() / "ads.ini", "[Databases]\nVITRANO=" + dataFolder().string() + ";A\n");
        std::filesystem::create_directories(dataFolder());
    }

    std::filesystem::path applicationFolder() const { return folder / "app"; }
    std::filesystem::path dataFolder() const { return folder / "Dados"; }
    std::filesystem::path tablePath() const { return dataFolder() / "CadLojas.adt"; }

    // A store table whose first row holds these values, and a second row.
    void writeStoreRecord(const std::string& company, const std::string& taxId,
                          const std::string& nextBackup) {
        storeTableWriter().write(tablePath(), {{{"1", company, "", taxId, nextBackup, "Recife"}},
                                               {{"2", "Filial", "", "99", "01/01/2020", ""}}});
    }

    std::unique_ptr<store::AdsStoreTable> makeTable() {
        return std::make_unique<store::AdsStoreTable>(clock, applicationFolder().string());
    }
    std::unique_ptr<store::AdsStoreTable> openTable() {
        auto table = makeTable();
        table->open();
        return table;
    }

    StoreFolder folder;
    FakeClock clock;
};

} // namespace vitrano::testing
