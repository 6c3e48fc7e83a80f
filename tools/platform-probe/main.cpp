// Prints every client process that discovery sees (name, executable, arguments) and the lockfile candidates,
// one line each, so that the process listing can be checked on a real system; on Windows also which way
// each command line was read. Never prints file contents, so no token appears.
#include <cstdio>
#include <string>

#include "lcu/discovery.h"
#include "os/platform.h"
#ifdef _WIN32
#include "os/command_line_windows.h"
#endif

int main(int argc, char** argv) {
    // With a name, only processes of that name are printed.
    const std::string only = argc > 1 ? argv[1] : "";
    const auto processes = kestrova::list_client_processes(kestrova::ProcessDetails::kExecutableAndArguments);
    for (const auto& process : processes) {
        if (!only.empty() && process.name != only) {
            continue;
        }
        std::printf(
            "process\t%s\t%s", process.name.c_str(),
            process.executable ? reinterpret_cast<const char*>(process.executable->u8string().c_str()) : "-");
        for (const auto& argument : process.arguments) {
            std::printf("\t%s", argument.c_str());
        }
        std::printf("\n");
#ifdef _WIN32
        std::printf("command line\t%s\n",
                    kestrova::route_name(kestrova::read_command_line(process.pid).route));
#endif
    }
    for (const auto& candidate : kestrova::lockfile_candidates(processes)) {
        std::printf("lockfile\t%s\n", reinterpret_cast<const char*>(candidate.u8string().c_str()));
    }
    return 0;
}
