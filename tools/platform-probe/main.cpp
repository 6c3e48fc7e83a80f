// Prints every client process that discovery sees (name, executable, arguments) and the lockfile candidates,
// one line each, so that the process listing can be checked on a real system; on Windows also which way
// each command line was read. Players paste this output where others read it: every token is shown as
// "***", in the arguments and in the lockfiles alike.
#include <cstdio>
#include <string>

#include "lcu/discovery.h"
#include "os/platform.h"
#ifdef _WIN32
#include "os/command_line_windows.h"
#endif

namespace {

std::string text_of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

int main(int argc, char** argv) {
    // With a name, only processes of that name are printed.
    const std::string only = argc > 1 ? argv[1] : "";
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
