#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kestrova::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return _path; }
    std::filesystem::path operator/(const std::string& name) const { return _path / name; }

    // Writes `content` byte for byte to `name` inside the folder (creating parent folders).
    std::filesystem::path write(const std::string& name, const std::string& content) const;

  private:
    std::filesystem::path _path;
};

// Sets an environment variable for one scope and restores the old value (or its absence) afterwards.
// Values are UTF-8 text or paths; on Windows they go through the wide-character environment, so that a
// folder with any name arrives whole.
class ScopedEnv {
  public:
    ScopedEnv(const std::string& name, const char* value);  // nullptr unsets it
    ScopedEnv(const std::string& name, const std::filesystem::path& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    using Native = std::filesystem::path::string_type;

    Native _name;
    std::optional<Native> _old;
};

}  // namespace kestrova::testing
