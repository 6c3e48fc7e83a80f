// Where a champion's picture is found, and which bytes may be kept and shown as one.
#include <gtest/gtest.h>

#include <string>

#include "lcu/portrait_sources.h"
#include "png_bytes.h"

namespace kestrova {
namespace {

using testing::png_header;

// The picture cache takes its folder from the path of the names file: the file name is dropped and
// `portraits` is added beside it.
TEST(Portraits, AreFoundAtTheClientAndBesideTheNamesCache) {
    EXPECT_EQ(client_portrait_path(103), "/lol-game-data/assets/v1/champion-icons/103.png");
    EXPECT_EQ(cached_portrait_file(std::filesystem::path("app") / "Kestrova" / "champion_names.json", 62),
              std::filesystem::path("app") / "Kestrova" / "portraits" / "62.png");
}

// Both limits include their own value: 256 passes and 257 fails on either side, 1000 bytes pass
// and 1001 fail.
TEST(Portraits, OnlyAPngHeaderOfAtMostTheSidesAndBytesIsKept) {
    struct Case {
        const char* name;
        std::string bytes;
        bool kept;
    };
    // A PNG signature and its IHDR chunk take 33 bytes, so 1000 - 33 bytes of filler make exactly
    // 1000. The chunk's type stands at bytes 12 to 15, its width at 16 and its height at 20, so a
    // cut at 20 loses the height.
    const Case cases[] = {
        {"a small picture", png_header(64, 64, "rest"), true},
        {"at the side limit", png_header(256, 256), true},
        {"at the byte limit", png_header(1, 1, std::string(1000 - 33, 'x')), true},
        {"over the byte limit", png_header(1, 1, std::string(1000 - 32, 'x')), false},
        {"too wide", png_header(257, 1), false},
        {"too tall", png_header(1, 257), false},
        {"no pixels", png_header(0, 10), false},
        {"a wrong signature", "\x89PNX" + png_header(1, 1).substr(4), false},
        {"another first chunk", png_header(1, 1).replace(12, 4, "IDAT"), false},
        {"cut inside the header", png_header(1, 1).substr(0, 20), false},
        {"nothing", "", false},
        {"text", "<html>not found</html>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plausible_portrait(c.bytes, 1000, 256), c.kept);
    }
    // Unequal sides show a width and height read in the wrong order, and 300 shows that reading a
    // size applies no side limit.
    EXPECT_EQ(png_size(png_header(300, 200)), (std::pair<std::uint32_t, std::uint32_t>{300, 200}));
}

// The id comes from the text in `key`, not from the entry's own name. A faulty entry is skipped
// alone and does not spoil its neighbours.
TEST(Portraits, DataDragonNamesEachChampionsPicture) {
    const auto champions = nlohmann::ordered_json::parse(R"({"data": {
        "MonkeyKing": {"key": "62", "name": "孙悟空", "image": {"full": "MonkeyKing.png"}},
        "Ahri": {"key": "103", "image": {"full": "Ahri.png", "sprite": "champion0.png"}},
        "NoImage": {"key": "1"},
        "BadKey": {"key": "x", "image": {"full": "X.png"}},
        "EmptyFile": {"key": "2", "image": {"full": ""}},
        "NotText": {"key": "3", "image": {"full": 5}},
        "NotAnObject": 7}})");
    const auto images = detail::parse_datadragon_images(champions);
    ASSERT_TRUE(images.has_value());
    EXPECT_EQ(*images, (std::map<std::int64_t, std::string>{{62, "MonkeyKing.png"}, {103, "Ahri.png"}}));
    // With no usable entry the result is empty rather than an empty map, even when the document
    // itself is well formed.
    for (const char* none : {R"({"data": {}})", R"({"data": []})", R"([])", R"({"type": "champion"})",
                             R"({"data": {"A": {"key": "1"}}})"}) {
        SCOPED_TRACE(none);
        EXPECT_FALSE(detail::parse_datadragon_images(nlohmann::ordered_json::parse(none)).has_value());
    }
}

}  // namespace
}  // namespace kestrova
