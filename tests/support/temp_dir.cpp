#include "temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <random>

namespace kestrova::testing {

TempDir::TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate =
            std::filesystem::temp_directory_path() / ("kestrova-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            _path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(_path, ec);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& content) const {
    const auto target = _path / name;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << content;
    return target;
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : _name(std::move(name)) {
    if (const char* old = std::getenv(_name.c_str())) {
        _had_value = true;
        _old = old;
    }
    set(value);
}

void ScopedEnv::set(const char* value) {
#ifdef _WIN32
    _putenv_s(_name.c_str(), value != nullptr ? value : "");  // an empty value removes it
#else
    if (value != nullptr) {
        ::setenv(_name.c_str(), value, 1);
    } else {
        ::unsetenv(_name.c_str());
    }
#endif
}

ScopedEnv::~ScopedEnv() {
    set(_had_value ? _old.c_str() : nullptr);
}

}  // namespace kestrova::testing
