// The bench keys of the Windows desktop, through the OS layer: keyboard input made with SendInput, as a
// player's press comes, reaches the row's callback through the WM_HOTKEY messages of this thread; a key
// not taken, a repeat of a key held down and the keys given back call nothing. Input is handled in the order
// it came, so a later press of a taken key shows that the ones before it have been handled.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "os/bench_keys.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;

// A hot key id of the test's own, beside the bench keys' (ids below 0xC000 are the application's).
constexpr int kOwnId = 0x1234;

// One key change for SendInput.
INPUT key(WORD virtual_key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtual_key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

// Makes `keys` as keyboard input, all of it or none.
void send(std::vector<INPUT> keys) {
    const UINT sent = SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
    ASSERT_EQ(sent, keys.size()) << "SendInput failed, error " << GetLastError();
}

// Alt held down while `digit`'s key goes down `downs` times (a key held down repeats its press) and up.
std::vector<INPUT> alt_digit(int digit, int downs = 1) {
    const auto vk = static_cast<WORD>('0' + digit);
    std::vector<INPUT> keys{key(VK_MENU, false)};
    for (int i = 0; i < downs; ++i) {
        keys.push_back(key(vk, false));
    }
    keys.push_back(key(vk, true));
    keys.push_back(key(VK_MENU, true));
    return keys;
}

// Whether the test runs under wine, whose ntdll alone has wine_get_version.
bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class BenchKeysOnWindows : public ::testing::Test {
  protected:
    BenchKeysOnWindows() : keys(desktop_bench_keys()) {}
    ~BenchKeysOnWindows() override { UnregisterHotKey(nullptr, kOwnId); }

    // Takes the keys; every one of them must be free here.
    void take() {
        ASSERT_NE(keys, nullptr);
        EXPECT_EQ(keys->take([this](int row) { rows.push_back(row); }), std::vector<int>{})
            << "another program holds a bench key";
    }
    // Runs this thread's messages through the keys, as the window's native event filter does, until
    // `done` holds; false when it still does not after a generous while.
    bool pump_until(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (keys->handle_native_message(&msg)) {
                    continue;
                }
                if (msg.message == WM_HOTKEY && static_cast<int>(msg.wParam) == kOwnId) {
                    ++own_presses;
                }
                DispatchMessageW(&msg);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (done() || left <= 0ms) {
                break;
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
        }
        return done();
    }

    std::unique_ptr<BenchKeys> keys;
    std::vector<int> rows;  // the rows called, in order
    int own_presses = 0;    // WM_HOTKEY of the test's own hot key
};

TEST_F(BenchKeysOnWindows, AltDigitCallsItsRowAndTheDigitAloneCallsNothing) {
    take();
    send(alt_digit(2));
    ASSERT_TRUE(pump_until([&] { return !rows.empty(); })) << "Alt+2 called no row";
    EXPECT_EQ(rows, std::vector<int>{2});

    // 2 alone, as typed in the client's chat, then Alt+0: only Alt+0 may call, with row 10.
    send({key('2', false), key('2', true)});
    send(alt_digit(0));
    ASSERT_TRUE(pump_until([&] { return rows.back() == 10; })) << "Alt+0 called no row 10";
    EXPECT_EQ(rows, (std::vector<int>{2, 10}));
}

TEST_F(BenchKeysOnWindows, HeldKeyCallsItsRowOnce) {
    if (under_wine()) {
        GTEST_SKIP() << "wine repeats the hot key of a key held down: it does not heed MOD_NOREPEAT";
    }
    take();
    // Alt+2 held down, its press repeated, then Alt+0, which shows that the repeats were handled.
    send(alt_digit(2, 3));
    send(alt_digit(0));
    ASSERT_TRUE(pump_until([&] { return !rows.empty() && rows.back() == 10; })) << "Alt+0 called no row 10";
    EXPECT_EQ(rows, (std::vector<int>{2, 10}));
}

TEST_F(BenchKeysOnWindows, KeysGivenBackGoToWhoeverTakesThemAndCallNoRow) {
    take();
    keys->release();
    ASSERT_TRUE(RegisterHotKey(nullptr, kOwnId, MOD_ALT | MOD_NOREPEAT, '2'))
        << "Alt+2 was not given back, error " << GetLastError();
    send(alt_digit(2));
    ASSERT_TRUE(pump_until([&] { return own_presses > 0; })) << "Alt+2 never reached its new holder";
    EXPECT_EQ(rows, std::vector<int>{});
}

}  // namespace
}  // namespace kestrova
