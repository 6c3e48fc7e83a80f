/*
 * Builds the two per-champion picture locations, checks picture bytes by their PNG header alone,
 * and reads image file names out of Data Dragon's champion list. plausible_portrait rests on
 * png_size, which reads fixed offsets only after one length check has covered them all. Nothing
 * here touches the disk or the network.
 */
#include "lcu/portrait_sources.h"

#include <array>

#include "lcu/champion_cache.h"

namespace kestrova {
namespace {

constexpr std::array<unsigned char, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The caller must ensure that four bytes follow `at`; nothing is checked here. The bytes 00 00 01
// 00 give 256.
std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Without the cast, a byte such as 0x89 would be sign-extended where char is signed and
        // overwrite the higher bits.
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

}  // namespace

std::string client_portrait_path(std::int64_t champion_id) {
    return "/lol-game-data/assets/v1/champion-icons/" + std::to_string(champion_id) + ".png";
}

std::filesystem::path cached_portrait_file(const std::filesystem::path& names_cache_file,
                                           std::int64_t champion_id) {
    return names_cache_file.parent_path() / "portraits" / (std::to_string(champion_id) + ".png");
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(std::string_view bytes) {
    // The signature, then the first chunk: its length (13), "IHDR", width and height.
    constexpr std::size_t kHeaderEnd = 24;
    // 8 bytes of signature, 4 of length, 4 of type, then width at 16 and height at 20 make 24.
    if (bytes.size() < kHeaderEnd) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < kPngSignature.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) != kPngSignature[i]) {
            return std::nullopt;
        }
    }
    if (big_endian(bytes, 8) != 13 || bytes.substr(12, 4) != "IHDR") {
        return std::nullopt;
    }
    return std::pair{big_endian(bytes, 16), big_endian(bytes, 20)};
}

bool plausible_portrait(std::string_view bytes, std::size_t most_bytes, std::uint32_t most_side) {
    if (bytes.size() > most_bytes) {
        return false;
    }
    const auto size = png_size(bytes);
    // A side of 0 is refused too, since png_size passes on whatever the header says.
    return size && size->first >= 1 && size->first <= most_side && size->second >= 1 &&
           size->second <= most_side;
}

std::optional<std::map<std::int64_t, std::string>> detail::parse_datadragon_images(
    const nlohmann::ordered_json& champions) {
    if (!champions.is_object()) {
        return std::nullopt;
    }
    const auto data = champions.find("data");
    if (data == champions.end() || !data->is_object()) {
        return std::nullopt;
    }
    std::map<std::int64_t, std::string> images;
    for (const auto& champion : *data) {
        if (!champion.is_object()) {
            continue;
        }
        const auto key = champion.find("key");
        const auto image = champion.find("image");
        if (key == champion.end() || !key->is_string() || image == champion.end() || !image->is_object()) {
            continue;
        }
        const auto full = image->find("full");
        const auto id = read_champion_id(key->get_ref<const std::string&>());
        if (!id || full == image->end() || !full->is_string() ||
            full->get_ref<const std::string&>().empty()) {
            continue;
        }
        // emplace keeps the first image when an id comes twice, unlike NameMap, where the later
        // name wins.
        images.emplace(*id, full->get<std::string>());
    }
    if (images.empty()) {
        return std::nullopt;
    }
    return images;
}

}  // namespace kestrova
