// medium-integrity-run hands its program's output and exit code back unchanged, and on Windows the program
// runs at medium integrity whatever the level of the caller. Wine has no integrity levels: there the level
// goes unchecked.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "os/platform.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    DWORD code = 0;
    std::string output;  // standard output and standard error together
};

Outcome run_helper(const std::wstring& arguments) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const fs::path helper = fs::path(self).parent_path() / "medium-integrity-run.exe";
    std::wstring line = L"\"" + helper.wstring() + L"\" " + arguments;

    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    EXPECT_TRUE(CreatePipe(&read_end, &write_end, &inheritable, 64 * 1024));
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION started{};
    Outcome outcome;
    const BOOL ran = CreateProcessW(helper.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                    &startup, &started);
    CloseHandle(write_end);
    EXPECT_TRUE(ran) << helper;
    if (ran) {
        // The pipe is read once the helper has ended, not to its end: under wine a service that cmd.exe
        // wakes inherits the writing end and keeps it open for as long as the wine session lasts. The
        // pipe holds far more than the few lines written.
        WaitForSingleObject(started.hProcess, INFINITE);
        char buffer[4096];
        DWORD waiting = 0, got = 0;
        while (PeekNamedPipe(read_end, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0 &&
               ReadFile(read_end, buffer, sizeof(buffer), &got, nullptr)) {
            outcome.output.append(buffer, got);
        }
        GetExitCodeProcess(started.hProcess, &outcome.code);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
    CloseHandle(read_end);
    return outcome;
}

TEST(MediumIntegrityRun, HandsBackTheProgramsOutputAndExitCode) {
    wchar_t folder[MAX_PATH];
    GetSystemDirectoryW(folder, MAX_PATH);
    const std::wstring cmd = L"\"" + (fs::path(folder) / "cmd.exe").wstring() + L"\"";
    struct Case {
        const char* what;
        std::wstring arguments;
        DWORD code;
        std::string output;
    };
    const Case cases[] = {
        {"a failure's code", cmd + L" /c exit 7", 7, ""},
        {"its output", cmd + L" /c echo handed-back", 0, "handed-back"},
        {"no program", L"", 2, "usage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = run_helper(c.arguments);
        EXPECT_EQ(outcome.code, c.code) << outcome.output;
        EXPECT_NE(outcome.output.find(c.output), std::string::npos) << outcome.output;
        if (c.code == 2) {
            continue;
        }
        // The level it reports is read back from the program's own process.
        EXPECT_NE(outcome.output.find("integrity "), std::string::npos) << outcome.output;
        if (!running_under_wine()) {
            EXPECT_NE(outcome.output.find("-> medium"), std::string::npos) << outcome.output;
        }
    }
}

}  // namespace
}  // namespace kestrova
