#pragma once
// How discovery reads a client's command line on Windows. Windows 8.1 and later give it through
// ProcessCommandLineInformation with the least access right there is. Wine lacks that information class;
// there alone the command line is read out of the process's own memory. On Windows a process that opens a
// game client with PROCESS_VM_READ looks like a cheat to anti-cheat and antivirus software, and could
// learn nothing the information class would not tell it, so it never does.
#include <cstdint>
#include <optional>
#include <string>

#include "os/platform.h"

namespace kestrova {

// Which way a command line was read.
enum class CommandLineRoute { kNone, kInformationClass, kProcessMemory };

// Its name as the platform probe prints it: "none", "information class" or "process memory".
const char* route_name(CommandLineRoute route);

struct CommandLineRead {
    std::optional<std::wstring> text;
    CommandLineRoute route = CommandLineRoute::kNone;
    // No text because the process refused this program the right to read it (an elevated or protected
    // client), rather than because there was nothing to read or the process had gone.
    bool refused = false;
};

// The command line of process `pid`, opened with the limited query right. Only when the information class
// gives nothing and `memory_allowed` (by default: under wine) is the process opened again to read its
// memory.
CommandLineRead read_command_line(std::uint32_t pid, bool memory_allowed = running_under_wine());

}  // namespace kestrova
