#pragma once

#include <clocale>
#include <string>

namespace kestrova::testing {

// For one scope, the C library's locale writes decimals with a comma, as a German, French or Russian
// desktop has it (Qt takes the locale from the environment on start). `active()` is false when the
// system has no such locale (scripts/setup makes de_DE.UTF-8).
class CommaLocale {
  public:
    CommaLocale() : _old(std::setlocale(LC_ALL, nullptr)) {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "de-DE"}) {
            if (std::setlocale(LC_ALL, name) != nullptr) {
                _active = true;
                return;
            }
        }
    }
    ~CommaLocale() { std::setlocale(LC_ALL, _old.c_str()); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool active() const { return _active; }

  private:
    std::string _old;
    bool _active = false;
};

}  // namespace kestrova::testing
