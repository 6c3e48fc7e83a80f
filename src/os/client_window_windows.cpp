// The client's window: the first visible, unowned top-level window whose process runs LeagueClientUx.exe.
#include <windows.h>

#include <string>

#include "os/client_window.h"

namespace kestrova {
namespace {

constexpr const wchar_t* kClientProgram = L"LeagueClientUx.exe";

// Whether `window`'s process runs the client's program (compared by file name, in any case).
bool belongs_to_client(HWND window) {
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    if (process == nullptr) {
        return false;
    }
    wchar_t path[MAX_PATH * 2];
    DWORD length = MAX_PATH * 2;
    const bool named = QueryFullProcessImageNameW(process, 0, path, &length) != 0;
    CloseHandle(process);
    if (!named) {
        return false;
    }
    const std::wstring full(path, length);
    const size_t slash = full.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? full : full.substr(slash + 1);
    return CompareStringOrdinal(name.c_str(), static_cast<int>(name.size()), kClientProgram, -1, TRUE) ==
           CSTR_EQUAL;
}

BOOL CALLBACK find_client(HWND window, LPARAM found_address) {
    if (!IsWindowVisible(window) || IsIconic(window) || GetWindow(window, GW_OWNER) != nullptr ||
        !belongs_to_client(window)) {
        return TRUE;
    }
    *reinterpret_cast<HWND*>(found_address) = window;
    return FALSE;
}

}  // namespace

std::optional<DevicePoint> find_client_window_centre() {
    HWND found = nullptr;
    EnumWindows(find_client, reinterpret_cast<LPARAM>(&found));
    RECT rect;
    if (found == nullptr || !GetWindowRect(found, &rect)) {
        return std::nullopt;
    }
    return DevicePoint{static_cast<int>((rect.left + rect.right) / 2),
                       static_cast<int>((rect.top + rect.bottom) / 2)};
}

}  // namespace kestrova
