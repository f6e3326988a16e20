// Who besides the administrators may change a Windows library, read from its owner and access list,
// as the installer leaves C:\Vitrano\Firebird and as a user-writable C:\Vitrano leaves it.
#include "platform/windows/AccessList.h"

#include <gtest/gtest.h>
#include <sddl.h>
#include <string>

using vitrano::platform::windows::othersWhoMayChange;
using vitrano::platform::windows::TrustedAccounts;

namespace {

struct Case {
    const char* name;
    const wchar_t* descriptor; // in the security descriptor language (SDDL)
    const char* whom;          // nullptr when no one else may change it
};

// Modify (0x1301bf) and write (0x116) for Users (BU) or Authenticated Users (AU); read and run
// (0x1200a9); the TrustedInstaller service's SID.
constexpr Case kCases[] = {
    {"LockedByTheInstaller", L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)", nullptr},
    {"SystemFolder",
     L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
     L"D:(A;;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)(A;;0x1301bf;;;SY)"
     L"(A;;0x1200a9;;;BU)",
     nullptr},
    {"ModifyForAuthenticatedUsers", L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;AU)",
     "S-1-5-11 may change it"},
    {"WriteForUsers", L"O:BAD:(A;;0x1200a9;;;BU)(A;;0x116;;;BU)", "S-1-5-32-545 may change it"},
    {"ForWhatUsersMakeInsideOnly", L"O:BAD:(A;OICI;FA;;;BA)(A;OICIIO;0x1301bf;;;BU)(A;;0x1200a9;;;BU)",
     nullptr},
    {"OwnedByAUser", L"O:BUD:(A;OICI;FA;;;BA)", "it belongs to S-1-5-32-545"},
    {"NoAccessList", L"O:BA", "it has no access list: every user may change it"},
};

TEST(AccessList, NamesWhoBesidesTheAdministratorsMayChangeIt) {
    const TrustedAccounts trusted;
    for (const Case& c : kCases) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.descriptor, SDDL_REVISION_1,
                                                                         &descriptor, nullptr))
            << c.name;
        const auto whom = othersWhoMayChange(descriptor, trusted);
        LocalFree(descriptor);
        if (c.whom)
            EXPECT_EQ(whom, std::string(c.whom)) << c.name;
        else
            EXPECT_EQ(whom, std::nullopt) << c.name << ": " << whom.value_or("");
    }
}

} // namespace
