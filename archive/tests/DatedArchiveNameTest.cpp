// Which file names are a shop's dated final archives, and what they tell.
#include "archive/DatedArchiveName.h"

#include <gtest/gtest.h>

using vitrano::archive::parseDatedArchiveName;
using vitrano::platform::Date;

// Each case pairs a name with its expected date and company. A name that must not parse has no
// date, and its company field is then never read.
TEST(DatedArchiveName, TellsTheDateAndCompanyOfExactlyTheFinalArchivesForm) {
    const struct {
        const char* name;
        std::optional<Date> date; // none: not a dated final archive
        const char* company;
    } cases[] = {
        {"BACKUP_Vitrano_10122026_MercadoBomPreçoLtda.zip", Date::fromYmd(2026, 12, 10),
         "MercadoBomPreçoLtda"},
        {"BACKUP_Vitrano_29022028_Loja.zip", Date::fromYmd(2028, 2, 29), "Loja"},
        {"BACKUP_Vitrano_01012027_.zip", Date::fromYmd(2027, 1, 1), ""},
        {"BACKUP_Vitrano_29022027_Loja.zip", std::nullopt, ""}, // no 29 February that year
        {"BACKUP_Vitrano_31042026_Loja.zip", std::nullopt, ""},
        {"BACKUP_Vitrano_00122026_Loja.zip", std::nullopt, ""},
        {"BACKUP_Vitrano_1012202_Loja.zip", std::nullopt, ""},
        {"BACKUP_Vitrano_10122026_Loja.zip.parcial", std::nullopt, ""},
        {"backup_vitrano_10122026_Loja.zip", std::nullopt, ""},
        {"BACKUP_Vitrano_10122026-Loja.zip", std::nullopt, ""},
        {"BACKUP_Vitrano_1012x026_Loja.zip", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto parsed = parseDatedArchiveName(c.name);
        // ASSERT stops at the first case whose parse outcome differs, so the dereference of c.date
        // below runs only when both have a value.
        ASSERT_EQ(parsed.has_value(), c.date.has_value()) << c.name;
        if (parsed) {
            EXPECT_EQ(parsed->date, *c.date) << c.name;
            // The company is what lies between the date's underscore and ".zip", and it may be
            // empty, as the 01012027 case shows.
            EXPECT_EQ(parsed->company, c.company) << c.name;
        }
    }
}
