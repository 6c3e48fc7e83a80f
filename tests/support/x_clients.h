#pragma once
// Other X clients on a test's display: a window that holds the keyboard, and a program that holds a key.
#include <string>

namespace kestrova::testing {

// A small top-level window of the test's own with the keyboard's focus, as the client's window has it in
// champion select; it counts the Alt+digit presses that reach it.
class KeyboardWindow {
  public:
    // Opens the window on `display` (e.g. ":93") and waits until it is mapped and has the focus.
    explicit KeyboardWindow(const std::string& display);
    ~KeyboardWindow();
    KeyboardWindow(const KeyboardWindow&) = delete;
    KeyboardWindow& operator=(const KeyboardWindow&) = delete;

    // The presses of Alt+`digit` that reached the window so far.
    int alt_presses(int digit);

  private:
    struct State;
    State* _state;
};

// Another program's hold on Alt+`digit`: a passive grab on the root window, taken before Kestrova asks.
class KeyHolder {
  public:
    KeyHolder(const std::string& display, int digit);
    ~KeyHolder();
    KeyHolder(const KeyHolder&) = delete;
    KeyHolder& operator=(const KeyHolder&) = delete;

  private:
    struct State;
    State* _state;
};

// The keyboard as real input, through the XTEST extension.
class TestKeyboard {
  public:
    explicit TestKeyboard(const std::string& display);
    ~TestKeyboard();
    TestKeyboard(const TestKeyboard&) = delete;
    TestKeyboard& operator=(const TestKeyboard&) = delete;

    // Presses and releases Alt+`digit`; returns once the server has them.
    void press_alt_digit(int digit);

  private:
    struct State;
    State* _state;
};

}  // namespace kestrova::testing
