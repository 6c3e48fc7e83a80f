#include "glyph_raster.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <string_view>

namespace kestrova::sim {

struct GlyphRaster::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    ~Face() {
        if (face != nullptr) {
            FT_Done_Face(face);
        }
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
    }
};

namespace {

// Outlines grow by one part in this many of the pixel size (in FreeType's 26.6 fixed point).
constexpr FT_Pos kEmboldenDivisor = 24;

// Which face of `font` to draw with: in a CJK collection, the Simplified Chinese one (the names are
// zh_CN, and the Japanese face draws some of their characters differently); else the first.
FT_Long simplified_chinese_face(FT_Library library, const char* font, FT_Long faces) {
    for (FT_Long index = 0; index < faces; ++index) {
        FT_Face face = nullptr;
        if (FT_New_Face(library, font, index, &face) != 0) {
            continue;
        }
        const bool simplified =
            face->family_name != nullptr && std::string_view(face->family_name).ends_with(" SC");
        FT_Done_Face(face);
        if (simplified) {
            return index;
        }
    }
    return 0;
}

}  // namespace

GlyphRaster::GlyphRaster(std::unique_ptr<Face> face)
    : _face(std::move(face)), _family(_face->face->family_name ? _face->face->family_name : "") {}

GlyphRaster::~GlyphRaster() = default;

std::unique_ptr<GlyphRaster> GlyphRaster::open(const std::filesystem::path& font) {
    auto face = std::make_unique<Face>();
    if (FT_Init_FreeType(&face->library) != 0) {
        return nullptr;
    }
    // Index -1 only reads how many faces the file holds.
    FT_Face probe = nullptr;
    if (FT_New_Face(face->library, font.c_str(), -1, &probe) != 0) {
        return nullptr;
    }
    const FT_Long faces = probe->num_faces;
    FT_Done_Face(probe);
    const FT_Long index = simplified_chinese_face(face->library, font.c_str(), faces);
    if (FT_New_Face(face->library, font.c_str(), index, &face->face) != 0) {
        face->face = nullptr;
        return nullptr;
    }
    if (FT_Select_Charmap(face->face, FT_ENCODING_UNICODE) != 0) {
        return nullptr;
    }
    return std::unique_ptr<GlyphRaster>(new GlyphRaster(std::move(face)));
}

std::vector<std::uint8_t> GlyphRaster::draw_centred(char32_t code_point, int pixel_size, int canvas) {
    std::vector<std::uint8_t> coverage(static_cast<size_t>(canvas) * static_cast<size_t>(canvas), 0);
    FT_Face face = _face->face;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_size)) != 0) {
        return coverage;
    }
    const FT_UInt glyph = FT_Get_Char_Index(face, code_point);
    if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) != 0) {
        return coverage;
    }
    if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        // Strokes about two pixels wider than the regular weight's: a companion shows the picture
        // scaled down beside a row, where thin strokes would fade into the background.
        FT_Outline_Embolden(&face->glyph->outline, static_cast<FT_Pos>(pixel_size) * 64 / kEmboldenDivisor);
    }
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
        return coverage;
    }
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.buffer == nullptr) {
        return coverage;
    }
    const int width = static_cast<int>(bitmap.width);
    const int rows = static_cast<int>(bitmap.rows);
    const int stride = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
    // The ink's own box goes in the middle, rather than the em box: a character's ink rarely fills its em
    // box evenly, and a picture this small shows the difference.
    const int left = (canvas - width) / 2;
    const int top = (canvas - rows) / 2;
    for (int row = 0; row < rows; ++row) {
        const int y = top + row;
        if (y < 0 || y >= canvas) {
            continue;
        }
        // A negative pitch stores the rows from the bottom up.
        const int source_row = bitmap.pitch < 0 ? rows - 1 - row : row;
        const unsigned char* line = bitmap.buffer + static_cast<ptrdiff_t>(source_row) * stride;
        for (int column = 0; column < width; ++column) {
            const int x = left + column;
            if (x >= 0 && x < canvas) {
                const int level = bitmap.num_grays > 1 ? line[column] * 255 / (bitmap.num_grays - 1) : 0;
                coverage[static_cast<size_t>(y) * static_cast<size_t>(canvas) + static_cast<size_t>(x)] =
                    static_cast<std::uint8_t>(level);
            }
        }
    }
    return coverage;
}

}  // namespace kestrova::sim
