#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kestrova::sim {

class GlyphRaster;

// The champions' square pictures that the client serves under /lol-game-data/assets/v1/champion-icons/,
// drawn here rather than taken from anywhere: a solid colour per champion (champion_colour) with the
// first character of its name in the middle (champion_ink), and the broken pictures of the portrait
// faults. Thread-safe: each picture is made on its first request and kept.
class Portraits {
  public:
    // The pictures' width and height in pixels, as the client's.
    static constexpr int kSize = 64;
    // The oversized fault's width and height: far more than a bench row shows.
    static constexpr int kOversizedSize = 600;

    // Draws the characters with `font`; when it cannot be read, the pictures show their colour alone.
    explicit Portraits(const std::filesystem::path& font);
    ~Portraits();
    Portraits(const Portraits&) = delete;
    Portraits& operator=(const Portraits&) = delete;

    // Whether the pictures carry their character (the font could be read).
    bool draws_characters() const { return _glyphs != nullptr; }

    // Champion `id`'s picture, a PNG of kSize × kSize pixels; absent when the table has no such champion.
    std::optional<std::string> picture(int id);
    // Bytes that begin as champion `id`'s PNG (signature and header) and go on with garbage, so that no
    // reader decodes them. Absent as `picture` is.
    std::optional<std::string> corrupt_picture(int id);
    // A valid PNG of noise, kOversizedSize pixels square and about 1 MB: noise does not compress.
    std::string oversized_picture();

    // What GET /portraits of the control interface shows: the size, the font, and for every champion
    // its character, colours and path.
    nlohmann::json to_json() const;

  private:
    std::string _draw(int id);

    const std::filesystem::path _font;
    const std::unique_ptr<GlyphRaster> _glyphs;  // null without a readable font
    std::mutex _lock;                            // for _glyphs' drawing and _pictures
    std::map<int, std::string> _pictures;
    // Apart, so that the slow first noise picture holds up no other picture.
    std::mutex _oversized_lock;
    std::string _oversized;
};

}  // namespace kestrova::sim
