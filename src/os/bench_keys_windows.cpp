// The bench keys on Windows: hot keys of the window's thread (RegisterHotKey without a window), their
// WM_HOTKEY read by the window's native event filter. MOD_NOREPEAT makes a held key one press.
#include <windows.h>

#include <array>

#include "os/bench_keys.h"

namespace kestrova {
namespace {

// The hot keys' ids, one per row: ids below 0xC000 are the application's own.
constexpr int kFirstId = 0x4B30;

class WindowsBenchKeys final : public BenchKeys {
  public:
    WindowsBenchKeys() = default;
    ~WindowsBenchKeys() override { release(); }
    WindowsBenchKeys(const WindowsBenchKeys&) = delete;
    WindowsBenchKeys& operator=(const WindowsBenchKeys&) = delete;

    std::vector<int> take(Pressed pressed) override {
        if (_pressed) {
            return {};
        }
        std::vector<int> refused;
        for (int row = 1; row <= kRows; ++row) {
            const UINT key = '0' + static_cast<UINT>(bench_key_digit(row));
            const bool taken = RegisterHotKey(nullptr, kFirstId + row, MOD_ALT | MOD_NOREPEAT, key) != 0;
            _taken[static_cast<size_t>(row - 1)] = taken;
            if (!taken) {
                refused.push_back(row);
            }
        }
        _pressed = std::move(pressed);
        return refused;
    }

    void release() override {
        for (int row = 1; row <= kRows; ++row) {
            if (_taken[static_cast<size_t>(row - 1)]) {
                UnregisterHotKey(nullptr, kFirstId + row);
                _taken[static_cast<size_t>(row - 1)] = false;
            }
        }
        _pressed = nullptr;
    }

    bool handle_native_message(const void* message) override {
        const auto* msg = static_cast<const MSG*>(message);
        if (!_pressed || msg == nullptr || msg->message != WM_HOTKEY || msg->hwnd != nullptr) {
            return false;
        }
        const int row = static_cast<int>(msg->wParam) - kFirstId;
        if (row < 1 || row > kRows || !_taken[static_cast<size_t>(row - 1)]) {
            return false;
        }
        _pressed(row);
        return true;
    }

  private:
    Pressed _pressed;
    std::array<bool, kRows> _taken{};
};

}  // namespace

std::unique_ptr<BenchKeys> desktop_bench_keys() {
    return std::make_unique<WindowsBenchKeys>();
}

}  // namespace kestrova
