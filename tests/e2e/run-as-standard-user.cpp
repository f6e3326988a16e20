// run-as-standard-user PROGRAM [ARGUMENT...]: runs a program under this account without its
// administrator rights and exits with the program's exit code (125 when it cannot be started).
//
// Wine gives every program administrator rights. The token made here has the Administrators group
// only for denying access, as a standard user's token and UAC's filtered token have it, so that the
// end-to-end tests can show a program what a standard user is.
#include <windows.h>
#include <cstdio>
#include <shlwapi.h>
#include <string>

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "run-as-standard-user: %s failed (error %lu)\n", what, GetLastError());
    return 125;
}

} // namespace

int main() {
    const wchar_t* arguments = PathGetArgsW(GetCommandLineW());
    std::wstring command(arguments);
    if (command.empty()) {
        std::fprintf(stderr, "usage: run-as-standard-user PROGRAM [ARGUMENT...]\n");
        return 125;
    }

    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY, &token))
        return fail("OpenProcessToken");
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                  0, 0, 0, 0, &administrators))
        return fail("AllocateAndInitializeSid");
    SID_AND_ATTRIBUTES denyOnly{administrators, 0};
    HANDLE standardUser = nullptr;
    if (!CreateRestrictedToken(token, 0, 1, &denyOnly, 0, nullptr, 0, nullptr, &standardUser))
        return fail("CreateRestrictedToken");

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessAsUserW(standardUser, nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &startup, &process))
        return fail("CreateProcessAsUserW");
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 125;
    GetExitCodeProcess(process.hProcess, &exitCode);
    return static_cast<int>(exitCode);
}
