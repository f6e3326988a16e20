#pragma once

#include <windows.h>
#include <optional>
#include <string>
#include <vector>

// Reading a file's or folder's owner and access list for who may change it.
namespace vitrano::platform::windows {

// The accounts whose right to change a library is no danger: Administrators, SYSTEM,
// TrustedInstaller and, when this process's user is an administrator, that user.
class TrustedAccounts {
public:
    TrustedAccounts();
    bool contain(PSID sid) const;

private:
    std::vector<std::vector<BYTE>> sids_;
};

// Who besides the trusted accounts may change an object with this security descriptor (owner and
// access list): "S-1-5-32-545 may change it", "it belongs to S-1-5-21-...", or nothing when no one.
// Entries that only pass on to what is made inside do not count; denying ones are not relied on.
std::optional<std::string> othersWhoMayChange(PSECURITY_DESCRIPTOR descriptor,
                                              const TrustedAccounts& trusted);

} // namespace vitrano::platform::windows
