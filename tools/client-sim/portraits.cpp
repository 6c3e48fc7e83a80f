#include "portraits.h"

#include <random>
#include <string_view>

#include "champions.h"
#include "glyph_raster.h"
#include "png_writer.h"

namespace kestrova::sim {
namespace {

// Pixels per em of the character: a CJK character's ink then spans about 40 of the 64 pixels, large
// and still clear of the edges.
constexpr int kGlyphPixels = 44;
// A PNG's signature (8 bytes) and its IHDR chunk (25), which every PNG begins with.
constexpr size_t kSignatureAndHeader = 33;
constexpr size_t kGarbageBytes = 512;

// The first character of `text` (UTF-8): its bytes, and its code point (0 when the text is empty or
// the sequence broken).
std::pair<std::string_view, char32_t> first_character(std::string_view text) {
    if (text.empty()) {
        return {{}, 0};
    }
    const auto lead = static_cast<unsigned char>(text[0]);
    size_t length = 1;
    char32_t code_point = lead;
    if (lead >= 0xF0) {
        length = 4;
        code_point = lead & 0x07;
    } else if (lead >= 0xE0) {
        length = 3;
        code_point = lead & 0x0F;
    } else if (lead >= 0xC0) {
        length = 2;
        code_point = lead & 0x1F;
    }
    if (text.size() < length) {
        return {text, 0};
    }
    for (size_t i = 1; i < length; ++i) {
        code_point = (code_point << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    return {text.substr(0, length), code_point};
}

nlohmann::json rgb_json(Rgb colour) {
    return nlohmann::json::array({colour.r, colour.g, colour.b});
}

void append_be32(std::string& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

}  // namespace

Portraits::Portraits(const std::filesystem::path& font) : _font(font), _glyphs(GlyphRaster::open(font)) {}

Portraits::~Portraits() = default;

std::optional<std::string> Portraits::picture(int id) {
    if (find_champion(id) == nullptr) {
        return std::nullopt;
    }
    std::lock_guard lock(_lock);
    auto it = _pictures.find(id);
    if (it == _pictures.end()) {
        it = _pictures.emplace(id, _draw(id)).first;
    }
    return it->second;
}

std::string Portraits::_draw(int id) {
    const Rgb background = champion_colour(id);
    const Rgb ink = champion_ink(id);
    std::vector<std::uint8_t> coverage(static_cast<size_t>(kSize) * kSize, 0);
    if (_glyphs) {
        const char32_t character = first_character(find_champion(id)->name).second;
        coverage = _glyphs->draw_centred(character, kGlyphPixels, kSize);
    }
    RgbImage image{kSize, kSize, std::vector<std::uint8_t>(coverage.size() * 3)};
    const auto blend = [](std::uint8_t from, std::uint8_t to, int amount) {
        return static_cast<std::uint8_t>((from * (255 - amount) + to * amount + 127) / 255);
    };
    for (size_t i = 0; i < coverage.size(); ++i) {
        image.pixels[i * 3] = blend(background.r, ink.r, coverage[i]);
        image.pixels[i * 3 + 1] = blend(background.g, ink.g, coverage[i]);
        image.pixels[i * 3 + 2] = blend(background.b, ink.b, coverage[i]);
    }
    return encode_png(image);
}

std::optional<std::string> Portraits::corrupt_picture(int id) {
    std::optional<std::string> bytes = picture(id);
    if (!bytes) {
        return std::nullopt;
    }
    // A reader that sniffs the signature and the header takes it for a 64 × 64 PNG; then comes an IDAT
    // chunk whose data is no zlib stream (0xFF names no compression method) and whose CRC is wrong, and
    // no IEND.
    bytes->resize(kSignatureAndHeader);
    append_be32(*bytes, kGarbageBytes);
    bytes->append("IDAT");
    std::minstd_rand garbage(static_cast<std::minstd_rand::result_type>(id));
    bytes->push_back(static_cast<char>(0xFF));
    for (size_t i = 1; i < kGarbageBytes; ++i) {
        bytes->push_back(static_cast<char>(garbage() & 0xFF));
    }
    append_be32(*bytes, 0xDEADBEEF);
    return bytes;
}

std::string Portraits::oversized_picture() {
    std::lock_guard lock(_oversized_lock);
    if (_oversized.empty()) {
        RgbImage noise{kOversizedSize, kOversizedSize,
                       std::vector<std::uint8_t>(static_cast<size_t>(kOversizedSize) * kOversizedSize * 3)};
        std::mt19937 random(kOversizedSize);
        for (std::uint8_t& byte : noise.pixels) {
            byte = static_cast<std::uint8_t>(random() & 0xFF);
        }
        _oversized = encode_png(noise);
    }
    return _oversized;
}

nlohmann::json Portraits::to_json() const {
    nlohmann::json list = nlohmann::json::array();
    for (const Champion& champion : champions()) {
        list.push_back({{"id", champion.id},
                        {"character", first_character(champion.name).first},
                        {"colour", rgb_json(champion_colour(champion.id))},
                        {"ink", rgb_json(champion_ink(champion.id))},
                        {"path", square_portrait_path(champion.id)}});
    }
    return {{"size", kSize},
            {"font", _glyphs ? nlohmann::json(_font.string()) : nlohmann::json(nullptr)},
            {"face", _glyphs ? nlohmann::json(_glyphs->family()) : nlohmann::json(nullptr)},
            {"champions", std::move(list)}};
}

}  // namespace kestrova::sim
