#pragma once

// The program's version. Plain macros as well, because the Windows resource compiler reads this file for
// the executable's VERSIONINFO and understands nothing else.
#define KESTROVA_VERSION_MAJOR 1
#define KESTROVA_VERSION_MINOR 0
#define KESTROVA_VERSION_PATCH 0
#define KESTROVA_VERSION_TEXT "1.0.0"

#ifndef RC_INVOKED
namespace kestrova {
inline constexpr const char kVersion[] = KESTROVA_VERSION_TEXT;
}  // namespace kestrova
#endif
