// A stand-in client that refuses to be looked at: it replaces its own process DACL with one that lets
// only SYSTEM query it, then stays alive, doing nothing, until it is killed or a minute has passed. Its
// own user keeps the right to end it, so that whoever started it can stop it. Discovery at normal rights
// then cannot open it even with the least query right, as with a client that a protection program
// guards. Administrators who hold SeDebugPrivilege still can; a reader at medium integrity holds none.
// Prints "guarded" once the DACL is in place, so that a caller knows when to look.
// windows.h comes first: the other headers need its definitions.
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <cstdio>
#include <vector>

namespace {

// The SID of this process's user, copied out of its token.
std::vector<unsigned char> own_user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::vector<unsigned char> sid;
    if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        sid.resize(GetLengthSid(user));
        CopySid(static_cast<DWORD>(sid.size()), sid.data(), user);
    }
    CloseHandle(token);
    return sid;
}

bool guard_this_process() {
    std::vector<unsigned char> user = own_user_sid();
    unsigned char system_sid[SECURITY_MAX_SID_SIZE];
    DWORD system_size = sizeof(system_sid);
    if (user.empty() || !CreateWellKnownSid(WinLocalSystemSid, nullptr, system_sid, &system_size)) {
        return false;
    }
    EXPLICIT_ACCESSW entries[2]{};
    entries[0].grfAccessPermissions = PROCESS_ALL_ACCESS;
    entries[0].grfAccessMode = SET_ACCESS;
    entries[0].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[0].Trustee.ptstrName = reinterpret_cast<LPWSTR>(system_sid);
    // Ending it and waiting for its end; no query right of any kind.
    entries[1].grfAccessPermissions = PROCESS_TERMINATE | SYNCHRONIZE;
    entries[1].grfAccessMode = SET_ACCESS;
    entries[1].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[1].Trustee.ptstrName = reinterpret_cast<LPWSTR>(user.data());
    PACL dacl = nullptr;
    if (SetEntriesInAclW(2, entries, nullptr, &dacl) != ERROR_SUCCESS) {
        return false;
    }
    // Protected: nothing is inherited beside these two entries.
    const DWORD result = SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT,
                                         DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                         nullptr, nullptr, dacl, nullptr);
    LocalFree(dacl);
    return result == ERROR_SUCCESS;
}

}  // namespace

int main() {
    if (!guard_this_process()) {
        std::fprintf(stderr, "guarded_child: cannot replace its own DACL (error %lu)\n", GetLastError());
        return 1;
    }
    std::printf("guarded\n");
    std::fflush(stdout);
    Sleep(60 * 1000);
    return 0;
}
