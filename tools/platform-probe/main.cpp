// Prints every client process that discovery sees (name, executable, arguments) and the lockfile candidates,
// one line each, so that the process listing can be checked on a real system; on Windows also which way
// each command line was read. Players paste this output where others read it: every token is shown as
// "***", in the arguments and in the lockfiles alike.
//
//   platform-probe [NAME]     the processes (of that name only) and the lockfiles
//   platform-probe --versions the system's, Qt's and libcurl's versions, and the TLS versions asked for
//   platform-probe --timer    how late the client loop's timed waits end, with and without the fine tick
#ifdef _WIN32
#include <windows.h>
#endif
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "lcu/curl_handle.h"
#include "lcu/discovery.h"
#include "lcu/transfer_loop.h"
#include "os/fine_timer.h"
#include "os/platform.h"
#ifdef _WIN32
#include "os/command_line_windows.h"
#else
#include <sys/utsname.h>
#endif
#ifdef KESTROVA_PROBE_QT
#include <QtGlobal>
#endif

namespace {

using std::chrono::milliseconds;

std::string text_of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string system_version() {
#ifdef _WIN32
    // GetVersionEx answers what the manifest names; the native call tells the truth.
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    const auto rtl_get_version = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (rtl_get_version == nullptr || rtl_get_version(&info) != 0) {
        return "Windows (version unknown)";
    }
    std::string text = "Windows " + std::to_string(info.dwMajorVersion) + "." +
                       std::to_string(info.dwMinorVersion) + "." + std::to_string(info.dwBuildNumber);
    using WineVersionFn = const char*(CDECL*)();
    if (const auto wine = reinterpret_cast<WineVersionFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")))) {
        text += std::string(" (wine ") + wine() + ")";
    }
    return text;
#else
    utsname name{};
    uname(&name);
    return std::string(name.sysname) + " " + name.release;
#endif
}

void print_versions() {
    std::printf("system\t%s\n", system_version().c_str());
#ifdef KESTROVA_PROBE_QT
    std::printf("qt\t%s\n", qVersion());
#endif
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    const std::string tls_library = info->ssl_version != nullptr ? info->ssl_version : "";
    std::printf("libcurl\t%s\t%s\n", info->version, tls_library.c_str());
    const bool tls12_only =
        kestrova::detail::tls_versions(info->version_num, tls_library) != CURL_SSLVERSION_DEFAULT;
    std::printf("tls asked for\t%s\n", tls12_only ? "1.2 only" : "the library's default (1.2 and up)");
}

// Lateness of `count` waits of `wait` each in the client loop's own sleep (nothing under way).
std::vector<double> lateness(kestrova::TransferLoop& loop, int count, milliseconds wait) {
    std::vector<double> late;
    for (int i = 0; i < count; ++i) {
        const auto due = std::chrono::steady_clock::now() + wait;
        loop.run(wait);
        while (std::chrono::steady_clock::now() < due) {
            loop.run(std::chrono::ceil<milliseconds>(due - std::chrono::steady_clock::now()));
        }
        late.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - due).count());
    }
    std::sort(late.begin(), late.end());
    return late;
}

void print_lateness(const char* what, const std::vector<double>& late) {
    std::printf("timer\t%s\tp50 %.2f ms\tp90 %.2f ms\tmax %.2f ms\t(%zu waits)\n", what,
                late[late.size() / 2], late[late.size() * 9 / 10], late.back(), late.size());
}

// Timed waits as the monitor's loop makes them: short ones with the system's own tick and with the fine
// one, then a swap cooldown's five seconds, the fine tick taken for its last second as the monitor does.
void print_timer() {
    kestrova::TransferLoop loop;
    kestrova::FineTimer timer;
    print_lateness("25 ms waits, the system's tick", lateness(loop, 40, milliseconds(25)));
    timer.want(true);
    print_lateness("25 ms waits, the fine tick", lateness(loop, 40, milliseconds(25)));
    timer.want(false);
    std::vector<double> late;
    for (int i = 0; i < 3; ++i) {
        const auto due = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        lateness(loop, 1, milliseconds(4000));
        timer.want(true);
        while (std::chrono::steady_clock::now() < due) {
            loop.run(std::chrono::ceil<milliseconds>(due - std::chrono::steady_clock::now()));
        }
        late.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - due).count());
        timer.want(false);
    }
    std::sort(late.begin(), late.end());
    print_lateness("a 5 s cooldown's end, the fine tick for its last second", late);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    if (only == "--versions") {
        print_versions();
        return 0;
    }
    if (only == "--timer") {
        print_timer();
        return 0;
    }
    // With a name, only processes of that name are printed.
    const auto processes = kestrova::list_client_processes(kestrova::ProcessDetails::kExecutableAndArguments);
    for (const auto& process : processes) {
        if (!only.empty() && process.name != only) {
            continue;
        }
        const std::string executable = process.executable ? text_of(*process.executable) : "-";
        std::printf("process\t%u\t%s\t%s", static_cast<unsigned>(process.pid), process.name.c_str(),
                    executable.c_str());
        for (const auto& argument : kestrova::masked_arguments(process.arguments)) {
            std::printf("\t%s", argument.c_str());
        }
        std::printf("%s\n", process.arguments_refused ? "\t(command line refused)" : "");
#ifdef _WIN32
        std::printf("command line\t%s\n",
                    kestrova::route_name(kestrova::read_command_line(process.pid).route));
#endif
    }
    for (const auto& candidate : kestrova::lockfile_candidates(processes)) {
        const std::string path = text_of(candidate);
        const auto content = kestrova::read_file(candidate);
        if (!content) {
            std::printf("lockfile\t%s\t-\n", path.c_str());
            continue;
        }
        // Whether discovery would take it: a lockfile whose client has gone is passed over.
        const auto fields = kestrova::parse_lockfile(*content);
        const char* verdict = !fields                                      ? "unusable"
                              : kestrova::lockfile_client_may_run(*fields) ? "usable"
                                                                           : "client gone";
        std::printf("lockfile\t%s\t%s\t%s\n", path.c_str(), kestrova::masked_lockfile(*content).c_str(),
                    verdict);
    }
    return 0;
}
