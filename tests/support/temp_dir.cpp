/*
 * Gives a test a private folder and temporary environment variables, each undone by the destructor
 * of the object that made it. Environment names and values are first turned into the path type's
 * own string form, so the scope logic is the same for the wide Windows environment and the
 * byte-based POSIX one.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <random>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kestrova::testing {

TempDir::TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate =
            std::filesystem::temp_directory_path() / ("kestrova-test-" + std::to_string(random()));
        // False means the name is already taken, so another run's folder is not adopted and the
        // loop draws a new number.
        if (std::filesystem::create_directory(candidate)) {
            _path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // The error_code overloads keep the destructor from throwing. Owner permissions are added
    // first because a folder that a test made read-only could not be emptied.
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

namespace {

using Native = std::filesystem::path::string_type;

Native native(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).native();
}

#ifdef _WIN32
std::optional<Native> get_env(const Native& name) {
    const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (size == 0) {
        return std::nullopt;
    }
    // The first call counts the terminating null and the second does not: for 4 characters they
    // return 5 and 4, so the resize trims the terminator.
    Native value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name.c_str(), value.data(), size));
    return value;
}

void set_env(const Native& name, const std::optional<Native>& value) {
    _wputenv_s(name.c_str(), value ? value->c_str() : L"");  // an empty value removes it
}
#else
std::optional<Native> get_env(const Native& name) {
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? std::optional<Native>(value) : std::nullopt;
}

void set_env(const Native& name, const std::optional<Native>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}
#endif

}  // namespace

// _old is looked up through _name, so _name has to be initialised first; both precede the
// overwrite in the body.
ScopedEnv::ScopedEnv(const std::string& name, const char* value) : _name(native(name)), _old(get_env(_name)) {
    set_env(_name, value != nullptr ? std::optional<Native>(native(value)) : std::nullopt);
}

ScopedEnv::ScopedEnv(const std::string& name, const std::filesystem::path& value)
    : _name(native(name)), _old(get_env(_name)) {
    set_env(_name, value.native());
}

ScopedEnv::~ScopedEnv() {
    set_env(_name, _old);
}

}  // namespace kestrova::testing
