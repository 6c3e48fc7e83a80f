// Process listing with the native Windows APIs: a Toolhelp snapshot for the processes, the full image
// path from QueryFullProcessImageNameW, and the command line read through the native API (under wine,
// which lacks ProcessCommandLineInformation, out of the process's PEB), split with CommandLineToArgvW.
// No WMIC and no PowerShell: newer Windows removed WMIC.
// windows.h comes first: the other headers need its definitions.
// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <wincrypt.h>
#include <tlhelp32.h>
#include <winternl.h>
// clang-format on

#include <cstring>
#include <iterator>
#include <memory>

#include "os/command_line_windows.h"
#include "os/platform.h"

namespace kestrova {
namespace {

std::string to_utf8(const wchar_t* text, int length) {
    // WideCharToMultiByte rejects a length of 0 and takes -1 to mean NUL-terminated text, so
    // neither may reach it.
    if (length <= 0) {
        return {};
    }
    // The first call only measures. UTF-8 may need more bytes than there were wide characters: "é"
    // is one of them and takes two bytes. With an explicit length no terminator is counted.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

struct HandleCloser {
    void operator()(HANDLE h) const {
        // Windows reports failure in two ways: OpenProcess returns null, while CreateFileW and
        // CreateToolhelp32Snapshot return INVALID_HANDLE_VALUE. unique_ptr skips the deleter only
        // for null, so the other value does arrive here.
        if (h != nullptr && h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
        }
    }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

using NtQueryInformationProcessFn = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

NtQueryInformationProcessFn nt_query_information_process() {
    // Looked up once and kept. ntdll is loaded in every Windows process, so GetModuleHandleW finds
    // it without taking a reference that would have to be released.
    static const auto fn = reinterpret_cast<NtQueryInformationProcessFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    return fn;
}

// Whether an NTSTATUS is STATUS_ACCESS_DENIED (winternl.h does not name it).
bool access_denied(NTSTATUS status) {
    return static_cast<ULONG>(status) == 0xC0000022UL;
}

// Windows 8.1 and later answer ProcessCommandLineInformation (60) with a UNICODE_STRING header followed
// by the text. `denied` tells whether the query was refused.
std::optional<std::wstring> command_line_by_info_class(HANDLE process, bool& denied) {
    const auto query = nt_query_information_process();
    if (query == nullptr) {
        return std::nullopt;
    }
    constexpr auto kProcessCommandLineInformation = static_cast<PROCESSINFOCLASS>(60);
    ULONG needed = 0;
    const NTSTATUS sized = query(process, kProcessCommandLineInformation, nullptr, 0, &needed);
    if (needed < sizeof(UNICODE_STRING)) {
        denied = access_denied(sized);
        return std::nullopt;
    }
    std::vector<unsigned char> buffer(needed);
    const NTSTATUS status = query(process, kProcessCommandLineInformation, buffer.data(), needed, &needed);
    if (!NT_SUCCESS(status)) {
        denied = access_denied(status);
        return std::nullopt;
    }
    const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
    return std::wstring(text->Buffer, text->Length / sizeof(wchar_t));
}

// Wine: read RTL_USER_PROCESS_PARAMETERS.CommandLine out of the process's PEB.
std::optional<std::wstring> command_line_from_peb(HANDLE process) {
    const auto query = nt_query_information_process();
    if (query == nullptr) {
        return std::nullopt;
    }
    PROCESS_BASIC_INFORMATION basic{};
    ULONG needed = 0;
    // Follows three addresses, each valid only in the other process: the PEB, its
    // ProcessParameters, then the text of CommandLine. Every step therefore copies with
    // ReadProcessMemory, and a failed step gives up with nullopt.
    if (!NT_SUCCESS(query(process, ProcessBasicInformation, &basic, sizeof(basic), &needed)) ||
        basic.PebBaseAddress == nullptr) {
        return std::nullopt;
    }
    PEB peb{};
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof(peb), &read) ||
        peb.ProcessParameters == nullptr) {
        return std::nullopt;
    }
    RTL_USER_PROCESS_PARAMETERS parameters{};
    if (!ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof(parameters), &read)) {
        return std::nullopt;
    }
    // This header is a local copy, but its Buffer is still an address in the other process and
    // must not be dereferenced here.
    const UNICODE_STRING& line = parameters.CommandLine;
    if (line.Buffer == nullptr || line.Length == 0) {
        // An empty command line is a successful read, unlike nullopt: read_command_line reports it
        // as kProcessMemory.
        return std::wstring();
    }
    std::wstring text(line.Length / sizeof(wchar_t), L'\0');
    if (!ReadProcessMemory(process, line.Buffer, text.data(), line.Length, &read)) {
        return std::nullopt;
    }
    return text;
}

std::vector<std::string> split_command_line(const std::wstring& line) {
    std::vector<std::string> arguments;
    // Given an empty string, CommandLineToArgvW returns the path of the running program itself,
    // which would pass for the other process's argument.
    if (line.empty()) {
        return arguments;
    }
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
    if (argv == nullptr) {
        return arguments;
    }
    for (int i = 0; i < count; ++i) {
        arguments.push_back(to_utf8(argv[i], static_cast<int>(wcslen(argv[i]))));
    }
    // The pointer array and its strings are one allocation, freed once, after every argument has
    // been copied.
    LocalFree(argv);
    return arguments;
}

}  // namespace

const char* route_name(CommandLineRoute route) {
    switch (route) {
        case CommandLineRoute::kInformationClass:
            return "information class";
        case CommandLineRoute::kProcessMemory:
            return "process memory";
        case CommandLineRoute::kNone:
            break;
    }
    return "none";
}

bool running_under_wine() {
    static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

CommandLineRead read_command_line(std::uint32_t pid, bool memory_allowed) {
    // Refused: the open or the query failed with access denied. A process that has gone fails with
    // another error, and is not refused.
    bool refused = false;
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (process) {
        if (auto line = command_line_by_info_class(process.get(), refused)) {
            return {std::move(line), CommandLineRoute::kInformationClass};
        }
    } else {
        refused = GetLastError() == ERROR_ACCESS_DENIED;
    }
    if (!memory_allowed) {
        return {std::nullopt, CommandLineRoute::kNone, refused};
    }
    UniqueHandle readable(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (!readable) {
        return {std::nullopt, CommandLineRoute::kNone, refused || GetLastError() == ERROR_ACCESS_DENIED};
    }
    auto line = command_line_from_peb(readable.get());
    const auto route = line ? CommandLineRoute::kProcessMemory : CommandLineRoute::kNone;
    return {std::move(line), route, !line && refused};
}

bool process_running(std::uint32_t pid) {
    if (pid == 0) {
        return false;  // the idle process: never a client
    }
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) {
        // An elevated or protected process refuses to be opened, and exists; an id that names no process
        // is an invalid parameter.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    // A process that has ended can still be opened while someone holds a handle to it; its exit code
    // is then set.
    DWORD code = 0;
    return !GetExitCodeProcess(process.get(), &code) || code == STILL_ACTIVE;
}

std::vector<ProcessInfo> list_client_processes(ProcessDetails details) {
    std::vector<ProcessInfo> processes;
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE) {
        return processes;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        ProcessInfo info;
        info.pid = entry.th32ProcessID;
        info.name = to_utf8(entry.szExeFile, static_cast<int>(wcslen(entry.szExeFile)));
        if (!is_client_process_name(info.name)) {
            continue;  // never opened
        }
        // The least access that tells the path and, on Windows 8.1 and later, the command line.
        UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        if (process) {
            wchar_t path[32768];
            DWORD size = static_cast<DWORD>(std::size(path));
            if (QueryFullProcessImageNameW(process.get(), 0, path, &size)) {
                info.executable = std::filesystem::path(std::wstring(path, size));
            }
        }
        // Also when the process would not be opened above: the read then tells a refusal from a process
        // that has gone.
        if (details == ProcessDetails::kExecutableAndArguments) {
            CommandLineRead read = read_command_line(entry.th32ProcessID);
            if (read.text) {
                info.arguments = split_command_line(*read.text);
            } else {
                info.arguments_refused = read.refused;
            }
        }
        processes.push_back(std::move(info));
    }
    return processes;
}

const char* const kLineEnd = "\r\n";

std::optional<std::filesystem::path> environment_path(const char* name) {
    const std::wstring wide(name, name + std::strlen(name));
    const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    // The size asked for this way includes the terminator: 0 means unset and 1 means empty. For
    // "C:\Users" it is 9; the second call then returns 8, and the resize drops the terminator.
    if (size <= 1) {
        return std::nullopt;  // unset, or set and empty
    }
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wide.c_str(), value.data(), size);
    value.resize(length);
    if (value.empty()) {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

std::filesystem::path home_directory() {
    if (auto profile = environment_path("USERPROFILE")) {
        return *profile;
    }
    auto drive = environment_path("HOMEDRIVE");
    auto path = environment_path("HOMEPATH");
    if (drive && path) {
        // Joined as text, since HOMEPATH starts with its own backslash: "C:" and "\Users\me" give
        // "C:\Users\me".
        return drive->native() + path->native();
    }
    return L".";
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
    // Sharing all three kinds of access lets the file be opened while another program writes it,
    // and lets it be replaced or deleted while it is read here.
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        return std::nullopt;  // missing, no access, or a directory
    }
    std::string content;
    char buffer[8192];
    DWORD count = 0;
    while (true) {
        // The end of the file is a successful read of 0 bytes. A failed read discards what was
        // gathered, so no partial content is returned.
        if (!ReadFile(file.get(), buffer, sizeof(buffer), &count, nullptr)) {
            return std::nullopt;
        }
        if (count == 0) {
            return content;
        }
        content.append(buffer, count);
    }
}

bool replace_file(const std::filesystem::path& source, const std::filesystem::path& target) {
    // A virus scanner opens a file it has just seen written, without delete sharing, for a moment: the
    // replacement is refused with a sharing violation or access denied while it looks. It is tried again
    // five times, 50 ms apart; the callers write on threads of their own.
    constexpr int kRetries = 5;
    for (int retry = 0;; ++retry) {
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
            0) {
            return true;
        }
        const DWORD error = GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || retry == kRetries) {
            return false;
        }
        Sleep(50);
    }
}

std::string system_root_certificates() {
    std::string pem;
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (store == nullptr) {
        return pem;
    }
    // Each call frees the certificate passed to it, so the body must not free `cert`, and
    // `continue` is fine. When the loop ends with null, none is left to free.
    for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(store, nullptr); cert != nullptr;
         cert = CertEnumCertificatesInStore(store, cert)) {
        DWORD size = 0;
        if (!CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded, CRYPT_STRING_BASE64HEADER,
                                  nullptr, &size)) {
            continue;
        }
        std::string text(size, '\0');
        if (CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded, CRYPT_STRING_BASE64HEADER,
                                 text.data(), &size)) {
            // The measured size includes the terminating NUL, but the second call sets `size` to
            // the length without it. The resize keeps NULs from landing between the certificates
            // in `pem`.
            text.resize(size);
            pem += text;
        }
    }
    CertCloseStore(store, 0);
    return pem;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::wstring& x = a.native();
    const std::wstring& y = b.native();
    // Compares the spelling without letter case, independent of locale: "C:\A" equals "c:\a", but
    // "C:/A" does not, as separators are not converted.
    return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(), static_cast<int>(y.size()),
                                TRUE) == CSTR_EQUAL;
}

}  // namespace kestrova
