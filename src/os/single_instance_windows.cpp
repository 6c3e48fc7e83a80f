// One copy per user session: a named mutex in the session's namespace, and a window property by which a
// second copy finds the first one's window.
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "os/single_instance.h"

namespace kestrova {
namespace {

std::wstring widened(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

std::wstring mark_name(const std::string& name) {
    return widened(name) + L".MainWindow";
}

struct Search {
    std::wstring mark;
    HWND found = nullptr;
};

BOOL CALLBACK find_marked(HWND window, LPARAM search_address) {
    auto* search = reinterpret_cast<Search*>(search_address);
    if (GetPropW(window, search->mark.c_str()) != nullptr) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::string& name) {
    const std::wstring mutex_name = L"Local\\" + widened(name);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
    const DWORD error = GetLastError();
    if (mutex != nullptr && error == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return nullptr;
    }
    if (mutex == nullptr && error == ERROR_ACCESS_DENIED) {
        return nullptr;  // it exists, made by a copy running with other rights
    }
    // Without a mutex (another failure), this copy runs unclaimed.
    return std::unique_ptr<SingleInstance>(new SingleInstance(reinterpret_cast<std::intptr_t>(mutex)));
}

SingleInstance::~SingleInstance() {
    if (_handle != 0) {
        CloseHandle(reinterpret_cast<HANDLE>(_handle));
    }
}

void mark_main_window(std::uintptr_t window, const std::string& name) {
    SetPropW(reinterpret_cast<HWND>(window), mark_name(name).c_str(), reinterpret_cast<HANDLE>(1));
}

bool bring_main_window_forward(const std::string& name) {
    using namespace std::chrono_literals;
    Search search{mark_name(name)};
    // The first copy may have started a moment ago (a double click run twice): it marks its window as soon
    // as the window shows.
    const auto give_up = std::chrono::steady_clock::now() + 2s;
    while (EnumWindows(find_marked, reinterpret_cast<LPARAM>(&search)), search.found == nullptr) {
        if (std::chrono::steady_clock::now() >= give_up) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    if (IsIconic(search.found)) {
        ShowWindow(search.found, SW_RESTORE);
    }
    SetForegroundWindow(search.found);
    return true;
}

void tell_already_running(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    // Topmost: with no window of its own, the box would otherwise open behind the window the player
    // double-clicked in.
    MessageBoxW(nullptr, wide.c_str(), L"Kestrova",
                MB_OK | MB_ICONINFORMATION | MB_TOPMOST | MB_SETFOREGROUND);
}

}  // namespace kestrova
