#pragma once
// Alt+1 … Alt+9 and Alt+0 as keys of the whole desktop, for bench rows 1 … 10 while champion select lasts:
// the player keeps the client's window and still asks for a bench champion. Outside champion select the
// keys are given back to whoever else uses them.
#include <functional>
#include <memory>
#include <vector>

namespace kestrova {

// The ten keys, taken from the desktop and given back.
class BenchKeys {
  public:
    // Rows, and keys: Alt+1 … Alt+9 stand for rows 1 … 9, Alt+0 for row 10.
    static constexpr int kRows = 10;
    // Called with the row (1 … kRows) of each press; a key held down calls once. It may be called on a
    // thread of the key source's own: it only hands the row on.
    using Pressed = std::function<void(int row)>;

    virtual ~BenchKeys() = default;

    // Takes the keys that no other program holds, each press from now on going to `pressed`; the rows
    // whose keys another program holds, in order (they stay with it). While the keys are taken, taking
    // them again changes nothing and returns nothing.
    virtual std::vector<int> take(Pressed pressed) = 0;
    // Gives every key taken back; no call of `pressed` begins after it returns. Harmless when none is taken.
    virtual void release() = 0;
    // For a native event filter on the window's thread: a native message of the system (a MSG on
    // Windows). When it is a press of a key taken, calls `pressed` with its row and returns true. Only
    // Windows delivers presses this way; elsewhere always false.
    virtual bool handle_native_message(const void* message) = 0;
};

// The desktop's own keys; null where the desktop offers no global keys (no X display to connect to).
std::unique_ptr<BenchKeys> desktop_bench_keys();

// The digit on the key of `row` (1 … 10): 1 … 9, then 0.
constexpr int bench_key_digit(int row) {
    return row % 10;
}

}  // namespace kestrova
