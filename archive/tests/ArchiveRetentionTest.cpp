// After a successful backup the shop's disk keeps its newest archives only: the dated archives of
// this shop beyond the newest ones go, by the date in their names, and nothing else is touched.
#include "archive/ArchiveRetention.h"

#include "platform/DateTime.h"
#include "tests/support/SandboxRoot.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using vitrano::archive::removeOlderArchives;
using vitrano::platform::Date;

namespace {

const std::string kCompany = "MercadoBomPreçoLtda";

std::string dated(const Date& day, const std::string& company = kCompany) {
    std::string date = day.text();
    std::erase(date, '/');
    return "BACKUP_Vitrano_" + date + "_" + company + ".zip";
}

class ArchiveRetention : public vitrano::testing::SandboxRoot {
protected:
    void put(const std::string& name) { std::ofstream(staging / vitrano::platform::fsPath(name)) << name; }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(staging))
            found.push_back(vitrano::platform::utf8Path(entry.path().filename()));
        std::sort(found.begin(), found.end());
        return found;
    }
};

TEST_F(ArchiveRetention, KeepsTheShopsNewestByTheDateInTheNameAndTouchesNothingElse) {
    // Every 11th day back from 10/12/2026: across months and years, so that the names' own order
    // (day first) is not the dates' order.
    std::vector<std::string> shops;
    for (int n = 0; n < 40; ++n)
        shops.push_back(dated(Date::fromYmd(2026, 12, 10).addDays(-11 * n)));
    const std::vector<std::string> others = {
        dated(Date::fromYmd(2020, 1, 1), "OutraLoja"),
        dated(Date::fromYmd(2020, 1, 2), kCompany + "2"), // a company that only begins alike
        dated(Date::fromYmd(2020, 1, 3), "Mercado"),      // one that is a part of it
        dated(Date::fromYmd(2020, 1, 4)) + ".novo",       // a candidate beside it
        dated(Date::fromYmd(2020, 1, 5)) + ".partial",    // a copy under way
        "backup_vitrano_06012020_" + kCompany + ".zip",   // not the agent's own spelling
        "BACKUP_Vitrano_7012020_" + kCompany + ".zip",    // seven digits
        "BACKUP_Vitrano_08132020_" + kCompany + ".zip",   // no such month
        "DADOS.zip",
        "Vendas.ADT",
    };
    for (const std::string& name : shops)
        put(name);
    for (const std::string& name : others)
        put(name);
    fs::create_directories(staging / vitrano::platform::fsPath(dated(Date::fromYmd(2019, 1, 1))));

    const auto outcome = removeOlderArchives(vitrano::platform::utf8Path(staging), shops.front());

    const std::vector<std::string> oldest(shops.rbegin(), shops.rbegin() + 10);
    EXPECT_EQ(outcome.removed, oldest) << "the oldest ten, oldest first";
    EXPECT_TRUE(outcome.notRemoved.empty());
    std::vector<std::string> expected(shops.begin(), shops.begin() + 30);
    expected.insert(expected.end(), others.begin(), others.end());
    expected.push_back(dated(Date::fromYmd(2019, 1, 1)));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(), expected);
}

TEST_F(ArchiveRetention, KeepsTheLimitStopsOnceThereIsEnoughAndTakesOnlyTheArchivesNames) {
    for (int n = 0; n < 30; ++n)
        put(dated(Date::fromYmd(2026, 12, 10).addDays(-n)));
    put(dated(Date::fromYmd(2025, 1, 1), "")); // a shop without a company name
    const std::vector<std::string> before = names();
    const std::string folder = vitrano::platform::utf8Path(staging);
    EXPECT_TRUE(removeOlderArchives(folder, dated(Date::fromYmd(2026, 12, 10))).removed.empty());
    EXPECT_TRUE(removeOlderArchives(folder, "Teste.zip", 0).removed.empty());
    EXPECT_EQ(names(), before);

    int asked = 0;
    EXPECT_EQ(
        removeOlderArchives(folder, dated(Date::fromYmd(2026, 12, 10)), 20, [&] { return ++asked > 3; })
            .removed,
        (std::vector<std::string>{dated(Date::fromYmd(2026, 11, 11)), dated(Date::fromYmd(2026, 11, 12)),
                                  dated(Date::fromYmd(2026, 11, 13))}))
        << "oldest first, until there is enough";

    EXPECT_EQ(removeOlderArchives(folder, dated(Date::fromYmd(2026, 12, 11), ""), 0).removed,
              std::vector<std::string>{dated(Date::fromYmd(2025, 1, 1), "")})
        << "an empty company part is a company part of its own";
}

} // namespace
