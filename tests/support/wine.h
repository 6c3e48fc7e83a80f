#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace kestrova::testing {

// Whether this Windows program runs under wine rather than Windows: ntdll then exports wine's own
// functions. A test whose subject wine implements differently says so and skips there.
inline bool running_under_wine() {
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

}  // namespace kestrova::testing
