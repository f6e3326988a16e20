/*
 * Collects the SIDs of trusted accounts once, then judges a security descriptor against them: an
 * untrusted owner comes first, then a missing access list, then each allowing entry that grants a
 * right in kChangingRights; the first finding is returned as a sentence, and nothing means no one
 * else may change the object.
 */
#include "platform/windows/AccessList.h"

#include "platform/windows/WideText.h"

#include <sddl.h>

namespace vitrano::platform::windows {
namespace {

// What lets someone put other code in place of a library: writing or appending (in a folder:
// adding files or folders), deleting it or a folder's entries, and changing its rights or owner.
constexpr ACCESS_MASK kChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE |
                                        WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
constexpr wchar_t kTrustedInstaller[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

using Sid = std::vector<BYTE>;

// Copies the SID's bytes into an owned buffer, so the system's allocation or token buffer it came
// from can be freed.
Sid copied(PSID sid) {
    const auto* bytes = static_cast<const BYTE*>(sid);
    return Sid(bytes, bytes + GetLengthSid(sid));
}

// Fills a buffer of the largest SID size and trims it to the length reported; an empty result on
// failure is left out by the constructor.
Sid wellKnownSid(WELL_KNOWN_SID_TYPE type) {
    Sid sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size))
        return {};
    sid.resize(size);
    return sid;
}

Sid sidFromText(const wchar_t* text) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(text, &sid))
        return {};
    Sid copy = copied(sid);
    LocalFree(sid);
    return copy;
}

// A SID that cannot be written as text still gives a readable phrase.
std::string sidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return "an unknown account";
    std::string result = utf8(text);
    LocalFree(text);
    return result;
}

// The first call only reports the needed size; a size of zero or a failing second call gives an
// empty buffer.
std::vector<BYTE> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size))
        return {};
    return buffer;
}

// This process's user, when it is an administrator (Administrators among its groups, also only for
// denying, as under UAC before elevation).
Sid administratorUser(Sid administrators) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    const std::vector<BYTE> groups = tokenInformation(token, TokenGroups);
    const std::vector<BYTE> user = tokenInformation(token, TokenUser);
    CloseHandle(token);
    if (groups.empty() || user.empty())
        return {};
    const auto& list = *reinterpret_cast<const TOKEN_GROUPS*>(groups.data());
    for (DWORD index = 0; index < list.GroupCount; ++index)
        if (EqualSid(list.Groups[index].Sid, administrators.data()))
            return copied(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
    return {};
}

} // namespace

TrustedAccounts::TrustedAccounts() {
    const Sid administrators = wellKnownSid(WinBuiltinAdministratorsSid);
    // Each account that could not be looked up is skipped, so the list may hold fewer than four
    // SIDs.
    for (Sid sid : {administrators, wellKnownSid(WinLocalSystemSid), sidFromText(kTrustedInstaller),
                    administratorUser(administrators)})
        if (!sid.empty())
            sids_.push_back(std::move(sid));
}

bool TrustedAccounts::contain(PSID sid) const {
    for (const Sid& trusted : sids_)
        if (EqualSid(sid, const_cast<BYTE*>(trusted.data())))
            return true;
    return false;
}

std::optional<std::string> othersWhoMayChange(PSECURITY_DESCRIPTOR descriptor,
                                              const TrustedAccounts& trusted) {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    // An owner without a SID in the descriptor is not judged, and the access list is read next.
    if (GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) && owner && !trusted.contain(owner))
        return "it belongs to " + sidText(owner); // an owner may always change the rights
    BOOL present = FALSE;
    PACL access = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &access, &defaulted) || !present || !access)
        return "it has no access list: every user may change it";
    // Deny entries and other entry types are skipped, and the first untrusted entry in list order
    // with any changing right decides the answer.
    for (DWORD index = 0; index < access->AceCount; ++index) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(access, index, reinterpret_cast<void**>(&header)) ||
            header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        auto* entry = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        const PSID sid = &entry->SidStart;
        if ((entry->Mask & kChangingRights) && !trusted.contain(sid))
            return sidText(sid) + " may change it";
    }
    return std::nullopt;
}

} // namespace vitrano::platform::windows
