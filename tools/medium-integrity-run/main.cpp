// Runs a program at medium integrity, as a user without elevation runs it, from a process that may be
// elevated: its token is this process's own with every privilege but SeChangeNotify dropped, the
// Administrators group kept for denials only (as Windows' own filtered token has it) and the medium
// integrity label (S-1-16-8192). The program shares this one's console and standard handles; its exit code
// becomes this one's. Before the program starts, one line on standard error names the integrity level that
// its process carries, read back from that process:
//
//   medium-integrity-run PROGRAM [ARGUMENT...]
//   integrity <level of this process> -> <level of the program's process>
//
// Windows only. Wine has no integrity levels: there the program runs, and the levels it prints say nothing.
// windows.h comes first: the other headers need its definitions.
// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The integrity level's name (low, medium, high, system) or its RID in hex.
std::string integrity_of(HANDLE token) {
    DWORD size = 0;
    GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size)) {
        return "unknown";
    }
    const PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer.data())->Label.Sid;
    const DWORD rid = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1);
    switch (rid) {
        case SECURITY_MANDATORY_LOW_RID:
            return "low";
        case SECURITY_MANDATORY_MEDIUM_RID:
            return "medium";
        case SECURITY_MANDATORY_HIGH_RID:
            return "high";
        case SECURITY_MANDATORY_SYSTEM_RID:
            return "system";
        default:
            break;
    }
    char text[16];
    std::snprintf(text, sizeof(text), "0x%lx", rid);
    return text;
}

std::string integrity_of_process(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) {
        return "unknown";
    }
    std::string level = integrity_of(token);
    CloseHandle(token);
    return level;
}

// This process's token, filtered as Windows filters an administrator's for a program without elevation,
// at medium integrity. Null on failure.
HANDLE medium_token() {
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY, &own)) {
        return nullptr;
    }
    unsigned char administrators[SECURITY_MAX_SID_SIZE];
    DWORD administrators_size = sizeof(administrators);
    CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &administrators_size);
    SID_AND_ATTRIBUTES deny_only{administrators, 0};
    HANDLE restricted = nullptr;
    const BOOL made =
        CreateRestrictedToken(own, DISABLE_MAX_PRIVILEGE, 1, &deny_only, 0, nullptr, 0, nullptr, &restricted);
    CloseHandle(own);
    if (!made) {
        return nullptr;
    }
    PSID medium = nullptr;
    if (!ConvertStringSidToSidW(L"S-1-16-8192", &medium)) {
        CloseHandle(restricted);
        return nullptr;
    }
    TOKEN_MANDATORY_LABEL label{};
    label.Label.Attributes = SE_GROUP_INTEGRITY;
    label.Label.Sid = medium;
    const BOOL labelled =
        SetTokenInformation(restricted, TokenIntegrityLevel, &label, sizeof(label) + GetLengthSid(medium));
    LocalFree(medium);
    if (!labelled) {
        CloseHandle(restricted);
        return nullptr;
    }
    return restricted;
}

// The command line that gives `arguments` back to CommandLineToArgvW and the C runtime unchanged.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring out = L"\"";
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < argument.size() && argument[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == argument.size()) {
            out.append(backslashes * 2, L'\\');  // before the closing quote
            break;
        }
        if (argument[i] == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        out += argument[i];
    }
    return out + L"\"";
}

void inherit(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: medium-integrity-run PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    std::wstring line;
    for (int i = 1; i < argc; ++i) {
        line += (i > 1 ? L" " : L"") + quoted(argv[i]);
    }
    const HANDLE token = medium_token();
    if (token == nullptr) {
        std::fprintf(stderr, "medium-integrity-run: cannot make a medium-integrity token (error %lu)\n",
                     GetLastError());
        return 2;
    }
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        inherit(which);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    // Suspended, so that its integrity is read before it runs.
    if (!CreateProcessAsUserW(token, nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                              nullptr, &startup, &started)) {
        std::fprintf(stderr, "medium-integrity-run: cannot start %ls (error %lu)\n", argv[1], GetLastError());
        CloseHandle(token);
        return 2;
    }
    CloseHandle(token);
    std::fprintf(stderr, "integrity %s -> %s\n", integrity_of_process(GetCurrentProcess()).c_str(),
                 integrity_of_process(started.hProcess).c_str());
    std::fflush(stderr);
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(started.hProcess, &code);
    CloseHandle(started.hProcess);
    return static_cast<int>(code);
}
