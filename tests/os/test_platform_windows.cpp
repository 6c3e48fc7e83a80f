// The Windows process listing and file layer on a real (emulated) Windows: a child process started
// from an executable named LeagueClientUx.exe is listed with its path and both argument forms.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "connector_access.h"
#include "lcu/champion_cache.h"
#include "lcu/discovery.h"
#include "os/command_line_windows.h"
#include "os/platform.h"
#include "os/single_instance.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

fs::path here() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path();
}

class TempFolder {
  public:
    TempFolder() : _path(fs::temp_directory_path() / ("kestrova-" + std::to_string(GetCurrentProcessId()))) {
        fs::create_directories(_path);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(_path, ec);
    }
    const fs::path& path() const { return _path; }

  private:
    fs::path _path;
};

// A real process running a copy of the idle program under the client's name.
class Child {
  public:
    // With `read_output`, its standard output comes to `wait_for_output` through a pipe.
    Child(const fs::path& executable, const std::wstring& arguments, bool read_output = false) {
        std::wstring line = L"\"" + executable.wstring() + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        HANDLE write_end = nullptr;
        if (read_output) {
            SECURITY_ATTRIBUTES inherited{sizeof(inherited), nullptr, TRUE};
            if (!CreatePipe(&_output, &write_end, &inherited, 0)) {
                throw std::runtime_error("cannot make the child's pipe");
            }
            SetHandleInformation(_output, HANDLE_FLAG_INHERIT, 0);
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdOutput = write_end;
            startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
            startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        }
        const BOOL started = CreateProcessW(executable.c_str(), line.data(), nullptr, nullptr, read_output, 0,
                                            nullptr, nullptr, &startup, &_info);
        if (write_end != nullptr) {
            CloseHandle(write_end);  // the child holds its own: the pipe ends when the child does
        }
        if (!started) {
            throw std::runtime_error("cannot start the child");
        }
    }
    ~Child() {
        end();
        if (_output != nullptr) {
            CloseHandle(_output);
        }
        CloseHandle(_info.hThread);
        CloseHandle(_info.hProcess);
    }
    // Reads the child's output until it holds `word`; false when the output ends first.
    bool wait_for_output(const std::string& word) {
        std::string seen;
        char buffer[256];
        DWORD got = 0;
        while (seen.find(word) == std::string::npos) {
            if (_output == nullptr || !ReadFile(_output, buffer, sizeof(buffer), &got, nullptr) || got == 0) {
                return false;
            }
            seen.append(buffer, got);
        }
        return true;
    }
    DWORD pid() const { return _info.dwProcessId; }
    // Ends the process and waits for it; its handles stay open until destruction.
    void end() {
        TerminateProcess(_info.hProcess, 0);
        WaitForSingleObject(_info.hProcess, 5000);
    }

  private:
    PROCESS_INFORMATION _info{};
    HANDLE _output = nullptr;
};

// A copy of the idle program at `executable`, running with `arguments`.
std::unique_ptr<Child> start_copy(const fs::path& executable, const std::wstring& arguments) {
    fs::create_directories(executable.parent_path());
    fs::copy_file(here() / "idle_child.exe", executable, fs::copy_options::overwrite_existing);
    return std::make_unique<Child>(executable, arguments);
}

std::optional<ProcessInfo> find_process(const fs::path& executable) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        for (ProcessInfo& p : list_client_processes(ProcessDetails::kExecutableAndArguments)) {
            if (p.executable && same_path(*p.executable, executable)) {
                return p;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

TEST(WindowsProcesses, ClientProcessIsListedWithPathAndBothArgumentForms) {
    TempFolder folder;
    const fs::path client = folder.path() / "Riot Games" / "LeagueClientUx.exe";
    const auto child = start_copy(client, L"--app-port 5555 \"--remoting-auth-token=a b\" --other=\"x\"");

    const auto process = find_process(client);
    ASSERT_TRUE(process.has_value());
    EXPECT_EQ(process->name, "LeagueClientUx.exe");
    ASSERT_GE(process->arguments.size(), 4u);
    EXPECT_EQ(argument_value(process->arguments, "--app-port"), "5555");
    EXPECT_EQ(argument_value(process->arguments, "--remoting-auth-token"), "a b");
    EXPECT_EQ(argument_value(process->arguments, "--other"), "x");

    const auto candidates = lockfile_candidates({*process});
    ASSERT_FALSE(candidates.empty());
    EXPECT_TRUE(same_path(candidates.front(), client.parent_path() / "lockfile"));
}

TEST(WindowsProcesses, NonAsciiFolderAndArgumentsComeBackAsUtf8) {
    TempFolder folder;
    const fs::path client = folder.path() / L"英雄联盟" / "LeagueClientUx.exe";
    const auto child = start_copy(client, L"--remoting-auth-token=令牌");
    const auto process = find_process(client);
    ASSERT_TRUE(process.has_value());
    EXPECT_EQ(argument_value(process->arguments, "--remoting-auth-token"), "令牌");
    EXPECT_EQ(process->executable->filename().string(), "LeagueClientUx.exe");
}

TEST(WindowsProcesses, OnlyClientProcessesAreListedAndArgumentsOnlyWhenAskedFor) {
    TempFolder folder;
    const fs::path client = folder.path() / "LeagueClient.exe";
    const fs::path other = folder.path() / "LeagueHelper.exe";
    for (const fs::path& program : {client, other}) {
        fs::copy_file(here() / "idle_child.exe", program, fs::copy_options::overwrite_existing);
    }
    Child helper(other, L"--app-port 1");
    Child child(client, L"--app-port 2");
    ASSERT_TRUE(find_process(client).has_value());

    for (const ProcessInfo& p : list_client_processes(ProcessDetails::kExecutableAndArguments)) {
        EXPECT_TRUE(p.name.starts_with("LeagueClient")) << p.name;
        EXPECT_FALSE(p.executable && same_path(*p.executable, other));
    }
    bool seen = false;
    for (const ProcessInfo& p : list_client_processes(ProcessDetails::kExecutable)) {
        if (p.executable && same_path(*p.executable, client)) {
            seen = true;
            EXPECT_TRUE(p.arguments.empty()) << "the command line was read without being asked for";
        }
    }
    EXPECT_TRUE(seen);
}

// Windows compares file names without letter case, and so does discovery there: a client started as
// leagueclientux.exe is listed, and its command line gives the connection.
TEST(WindowsProcesses, ClientNamedInOtherLetterCaseIsFoundThroughItsCommandLine) {
    TempFolder folder;
    const fs::path client = folder.path() / "riot" / "leagueclientux.exe";
    const auto child = start_copy(client, L"--app-port=7001 --remoting-auth-token=t");
    ASSERT_TRUE(find_process(client).has_value());

    LCUConnector connector([client](ProcessDetails details) {
        std::vector<ProcessInfo> ours = list_client_processes(details);
        std::erase_if(
            ours, [&](const ProcessInfo& p) { return !p.executable || !same_path(*p.executable, client); });
        return ours;
    });
    ASSERT_TRUE(ConnectorAccess::try_process_args(connector));
    EXPECT_EQ(connector.port(), "7001");
}

// On Windows the command line comes through the information class; only where that class is missing,
// as under wine, is the process's memory read, and nowhere else.
TEST(WindowsProcesses, ProcessMemoryIsReadOnlyWhereTheInformationClassIsMissing) {
    TempFolder folder;
    const fs::path client = folder.path() / "LeagueClientUx.exe";
    const auto child = start_copy(client, L"--app-port=7001");
    const auto process = find_process(client);
    ASSERT_TRUE(process.has_value());

    const CommandLineRead read = read_command_line(process->pid);
    ASSERT_TRUE(read.text.has_value());
    EXPECT_NE(read.text->find(L"--app-port=7001"), std::wstring::npos);
    if (!running_under_wine()) {
        EXPECT_EQ(route_name(read.route), std::string("information class"));
        return;
    }
    EXPECT_EQ(route_name(read.route), std::string("process memory"));
    // Without leave to read the memory, as on Windows, the missing class leaves the command line unread.
    const CommandLineRead refused = read_command_line(process->pid, false);
    EXPECT_FALSE(refused.text.has_value());
    EXPECT_EQ(route_name(refused.route), std::string("none"));
}

// A client that lets no one but SYSTEM query it (as a protection program can make an elevated client) is
// listed by its name alone, its command line refused rather than missing, and counts as running. Wine
// checks a process's DACL as Windows does. The test lays down its own debug privilege first, which an
// elevated test run may have switched on and which would open the client all the same.
TEST(WindowsProcesses, ClientThatRefusesEveryQueryIsListedAsRefused) {
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
    TOKEN_PRIVILEGES off{};
    off.PrivilegeCount = 1;
    if (LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &off.Privileges[0].Luid)) {
        AdjustTokenPrivileges(token, FALSE, &off, 0, nullptr, nullptr);
    }
    CloseHandle(token);

    TempFolder folder;
    const fs::path client = folder.path() / "LeagueClientUx.exe";
    fs::copy_file(here() / "guarded_child.exe", client, fs::copy_options::overwrite_existing);
    Child child(client, L"--app-port=7001 --remoting-auth-token=t", /*read_output=*/true);
    ASSERT_TRUE(child.wait_for_output("guarded")) << "the stand-in could not replace its DACL";

    std::optional<ProcessInfo> listed;
    for (ProcessInfo& p : list_client_processes(ProcessDetails::kExecutableAndArguments)) {
        if (p.pid == child.pid()) {
            listed = std::move(p);
        }
    }
    ASSERT_TRUE(listed.has_value());
    EXPECT_TRUE(listed->arguments_refused);
    EXPECT_TRUE(listed->arguments.empty());
    EXPECT_FALSE(listed->executable.has_value());
    EXPECT_TRUE(process_running(child.pid()));
    // Neither the information class nor the process's memory answers.
    const CommandLineRead read = read_command_line(child.pid(), true);
    EXPECT_FALSE(read.text.has_value());
    EXPECT_TRUE(read.refused);
    EXPECT_EQ(route_name(read.route), std::string("none"));
}

// A lockfile's process id counts while its process runs. An ended process can still be opened while a
// handle to it is held (here the test's own), and is gone all the same.
TEST(WindowsProcesses, ProcessRunsUntilItEnds) {
    TempFolder folder;
    const fs::path client = folder.path() / "LeagueClient.exe";
    const auto child = start_copy(client, L"");
    const auto process = find_process(client);
    ASSERT_TRUE(process.has_value());
    EXPECT_FALSE(process->arguments_refused);
    EXPECT_TRUE(process_running(process->pid));
    EXPECT_TRUE(process_running(GetCurrentProcessId()));
    EXPECT_FALSE(process_running(0));
    child->end();
    EXPECT_FALSE(process_running(process->pid));
}

// A second copy finds the first one's window by its mark, restores it from the taskbar and brings it
// forward; an unmarked window is left alone. Windows need a desktop: wine without a display has none, and
// the tests of kestrova.exe run this case again on a display of their own.
TEST(WindowsSingleInstance, SecondCopyRestoresTheMarkedWindow) {
    const std::string name = "Kestrova.Test." + std::to_string(GetCurrentProcessId());
    const HWND window = CreateWindowExW(0, L"STATIC", L"Kestrova", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr && running_under_wine()) {
        GTEST_SKIP() << "no desktop to make windows on";
    }
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(window));
    EXPECT_FALSE(bring_main_window_forward(name));
    EXPECT_TRUE(IsIconic(window));

    mark_main_window(reinterpret_cast<std::uintptr_t>(window), name);
    EXPECT_TRUE(bring_main_window_forward(name));
    EXPECT_FALSE(IsIconic(window));
    DestroyWindow(window);
}

#ifdef KESTROVA_EXE
// The manifest that Windows reads out of kestrova.exe before it runs: the user's own rights, Windows 10
// and 11, per-monitor scaling and UTF-8 as the narrow-string code page.
// The build's kestrova.exe names it; where the tests run on another machine than the one that built them,
// KESTROVA_EXE in the environment does.
TEST(WindowsProgramResources, ManifestAsksForTheUsersRightsWindows10ScalingAndUtf8) {
    const fs::path exe = environment_path("KESTROVA_EXE").value_or(fs::path(KESTROVA_EXE));
    const HMODULE program =
        LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr) << exe;
    const HRSRC resource = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_NE(resource, nullptr) << "no manifest in " << exe;
    const HGLOBAL loaded = LoadResource(program, resource);
    const std::string manifest(static_cast<const char*>(LockResource(loaded)),
                               SizeofResource(program, resource));
    FreeLibrary(program);

    std::cout << manifest << "\n";
    for (const char* wanted : {"level=\"asInvoker\"", "uiAccess=\"false\"",
                               "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
                               ">PerMonitorV2</dpiAwareness>", ">UTF-8</activeCodePage>"}) {
        EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted;
    }
}
#endif

TEST(WindowsFiles, PathsCompareWithoutLetterCase) {
    EXPECT_TRUE(
        same_path(L"C:\\Riot Games\\LeagueClient\\lockfile", L"c:\\riot games\\leagueclient\\LOCKFILE"));
    EXPECT_FALSE(same_path(L"C:\\a\\lockfile", L"C:\\b\\lockfile"));
    const std::vector<ProcessInfo> processes = {
        {"LeagueClient.exe", fs::path(L"C:\\Riot\\LeagueClient.exe"), {}},
        {"LeagueClientUx.exe", fs::path(L"c:\\riot\\LeagueClientUx.exe"), {}}};
    EXPECT_EQ(lockfile_candidates(processes).size() - (environment_path("LOCALAPPDATA") ? 1u : 0u) -
                  (environment_path("PROGRAMFILES") ? 1u : 0u) -
                  (environment_path("PROGRAMFILES(X86)") ? 1u : 0u),
              1u);
}

TEST(WindowsFiles, ReplaceSwapsTheWholeFileAndReadRefusesFolders) {
    TempFolder folder;
    const fs::path target = folder.path() / "champion_names.json";
    const fs::path fresh = folder.path() / "champion_names.json.tmp";
    std::ofstream(target, std::ios::binary) << "old";
    std::ofstream(fresh, std::ios::binary) << "new\r\n";
    ASSERT_TRUE(replace_file(fresh, target));
    EXPECT_EQ(read_file(target), "new\r\n");
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_FALSE(read_file(folder.path()));
    EXPECT_FALSE(read_file(folder.path() / "missing"));
    EXPECT_STREQ(kLineEnd, "\r\n");
}

TEST(WindowsFiles, EmptyEnvironmentVariableCountsAsUnset) {
    SetEnvironmentVariableW(L"KESTROVA_EMPTY", L"");
    EXPECT_FALSE(environment_path("KESTROVA_EMPTY"));
    SetEnvironmentVariableW(L"KESTROVA_SET", L"C:\\数据");
    EXPECT_EQ(environment_path("KESTROVA_SET"), fs::path(L"C:\\数据"));
    EXPECT_FALSE(home_directory().empty());
}

TEST(WindowsNameCache, WrittenWithWindowsLineEndsReadBackAndReplacedWhole) {
    TempFolder folder;
    const fs::path cache = folder.path() / L"用户" / "Kestrova" / "champion_names.json";
    const NameMap names({{86, "盖伦"}, {22, "艾希"}, {1, "安\"妮\""}});
    ASSERT_TRUE(write_file_atomically(cache, detail::format_cache(names, kLineEnd)));
    EXPECT_EQ(read_file(cache),
              "{\r\n  \"86\": \"盖伦\",\r\n  \"22\": \"艾希\",\r\n  \"1\": \"安\\\"妮\\\"\"\r\n}");
    const auto back = detail::parse_cache(*read_file(cache));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->entries(), names.entries());

    // A second write replaces the file whole.
    ASSERT_TRUE(write_file_atomically(cache, detail::format_cache(NameMap({{157, "亚索"}}), kLineEnd)));
    EXPECT_EQ(read_file(cache), "{\r\n  \"157\": \"亚索\"\r\n}");
    for (const auto& entry : fs::directory_iterator(cache.parent_path())) {
        EXPECT_EQ(entry.path().filename(), "champion_names.json") << "a temporary file was left behind";
    }
}

TEST(WindowsNameCache, FailedWriteLeavesTheOldFile) {
    TempFolder folder;
    const fs::path cache = folder.path() / "champion_names.json";
    std::ofstream(cache, std::ios::binary) << "{\r\n  \"1\": \"安妮\"\r\n}";
    // A file stands where the new file's folder should be: the write cannot even begin.
    EXPECT_FALSE(write_file_atomically(cache / "inner.json", "{}"));
    EXPECT_EQ(read_file(cache), "{\r\n  \"1\": \"安妮\"\r\n}");
}

// Another program holds the cache open without letting it be replaced (no FILE_SHARE_DELETE), as a
// virus scanner or an editor may: the new file is written, the replacement fails, and the old file stays
// as it was with nothing left beside it.
TEST(WindowsNameCache, ReplacementRefusedLeavesTheOldFileAndNoTemporaryFile) {
    TempFolder folder;
    const fs::path cache = folder.path() / "champion_names.json";
    const std::string old_content = "{\r\n  \"1\": \"安妮\"\r\n}";
    std::ofstream(cache, std::ios::binary) << old_content;
    {
        const HANDLE held = CreateFileW(cache.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(write_file_atomically(cache, "{}"));
        CloseHandle(held);
    }
    EXPECT_EQ(read_file(cache), old_content);
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        left.push_back(entry.path().filename());
    }
    EXPECT_EQ(left, std::vector<fs::path>{"champion_names.json"}) << "a temporary file was left behind";
}

// A virus scanner holds a file it has just seen written for a moment only: the replacement is tried again
// and goes through once the scanner lets go, with nothing left beside the file.
TEST(WindowsNameCache, ReplacementWaitsOutAScannerThatHoldsTheFileForAMoment) {
    TempFolder folder;
    const fs::path cache = folder.path() / "champion_names.json";
    std::ofstream(cache, std::ios::binary) << "{\r\n  \"1\": \"安妮\"\r\n}";
    const HANDLE held = CreateFileW(cache.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The scanner's look takes 120 ms.
    std::thread scanner([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        CloseHandle(held);
    });
    EXPECT_TRUE(write_file_atomically(cache, "{}"));
    scanner.join();
    EXPECT_EQ(read_file(cache), "{}");
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        left.push_back(entry.path().filename());
    }
    EXPECT_EQ(left, std::vector<fs::path>{"champion_names.json"}) << "a temporary file was left behind";
}

}  // namespace
}  // namespace kestrova
