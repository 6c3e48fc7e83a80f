#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kestrova::sim {

// Draws single characters of one font face with FreeType, as coverage masks. Not thread-safe: FreeType's
// faces are not, so the owner draws one character at a time.
class GlyphRaster {
  public:
    // Opens `font` (.ttf, .otf, or a .ttc collection, where it takes the Simplified Chinese face when
    // there is one, else the first). Absent when FreeType cannot read it.
    static std::unique_ptr<GlyphRaster> open(const std::filesystem::path& font);
    ~GlyphRaster();
    GlyphRaster(const GlyphRaster&) = delete;
    GlyphRaster& operator=(const GlyphRaster&) = delete;

    // The face's family name, e.g. "Noto Sans CJK SC".
    const std::string& family() const { return _family; }

    // `code_point` drawn at `pixel_size` pixels per em, its ink centred in a square of `canvas` pixels:
    // coverage from 0 to 255, row by row from the top. All zero when the face has no such character.
    std::vector<std::uint8_t> draw_centred(char32_t code_point, int pixel_size, int canvas);

  private:
    struct Face;
    explicit GlyphRaster(std::unique_ptr<Face> face);

    std::unique_ptr<Face> _face;
    std::string _family;
};

}  // namespace kestrova::sim
