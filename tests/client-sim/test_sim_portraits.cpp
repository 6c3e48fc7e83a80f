// The champions' pictures: what each one shows, what is refused, and the faults that break them,
// decoded with libpng as a companion's image reader would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base64.h"
#include "sim_fixture.h"
#include "wire_clients.h"

namespace kestrova::sim::harness {
namespace {

using Rgb = ControlClient::Rgb;
using Response = HttpsConnection::Response;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Tests fetch pictures over HTTPS, decode them to plain RGB pixels and compare those with the
// colour, ink and character that the control client reports for the same champion. Since glyph
// edges are blended, pixels are judged by their place on the line from background to ink rather
// than by exact value. Faults are armed through the control client, and the request log then shows
// how the simulator treated each request. The log and an armed fault are state shared by the
// requests of a test, so tests clear the log before they count entries, and the order of fetches
// matters wherever a fault has a count.
constexpr const char* kSummary = "/lol-game-data/assets/v1/champion-summary.json";
const std::string kPngSignature = "\x89PNG\r\n\x1a\n";

// The id is written in plain decimal, so -1 gives "-1.png", which the refusal test relies on.
std::string portrait_path(int id) {
    return "/lol-game-data/assets/v1/champion-icons/" + std::to_string(id) + ".png";
}

// A PNG decoded to 8-bit RGB.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    // Pixels are packed row after row, three bytes each, with no padding. In a picture 64 wide,
    // (63, 1) starts at (1 * 64 + 63) * 3 = 381. Nothing checks the range, so callers must stay
    // within width and height.
    Rgb at(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// `bytes` decoded by libpng; absent when it cannot, with its reason in `error`.
std::optional<Picture> decode_png(const std::string& bytes, std::string* error = nullptr) {
    // libpng wants the structure zeroed and its version set before the first call; the null inner
    // pointer also lets png_image_free run harmlessly after a failed start.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Picture picture;
    bool decoded = png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) != 0;
    if (decoded) {
        // The format has to be chosen between the two libpng calls: PNG_IMAGE_SIZE computes the
        // buffer from it, and the second call converts to it. An RGBA file loses its alpha by
        // being composited onto the buffer, which resize has filled with zeros, so translucent
        // pixels would come out darkened towards black.
        image.format = PNG_FORMAT_RGB;
        picture.width = static_cast<int>(image.width);
        picture.height = static_cast<int>(image.height);
        picture.rgb.resize(PNG_IMAGE_SIZE(image));
        // A stride of 0 means tightly packed rows, the layout that Picture::at expects. A file
        // with a good header and damaged pixel data fails only here, and the half-filled picture
        // is then dropped.
        decoded = png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
    }
    if (!decoded && error != nullptr) {
        *error = image.message;
    }
    png_image_free(&image);
    return decoded ? std::optional(std::move(picture)) : std::nullopt;
}

// How far `pixel` lies from `background` towards `ink`: 0 on the background, 1 on the ink.
double ink_share(Rgb pixel, Rgb background, Rgb ink) {
    const double dr = ink.r - background.r;
    const double dg = ink.g - background.g;
    const double db = ink.b - background.b;
    return ((pixel.r - background.r) * dr + (pixel.g - background.g) * dg + (pixel.b - background.b) * db) /
           (dr * dr + dg * dg + db * db);
}

// `share` of the way from `from` to `to`, rounded as an 8-bit picture stores it.
Rgb blend(Rgb from, Rgb to, double share) {
    // lround rounds halves away from zero: halfway from 0 to 255 is 127.5, stored as 128.
    const auto channel = [share](int a, int b) { return static_cast<int>(std::lround(a + share * (b - a))); };
    return {channel(from.r, to.r), channel(from.g, to.g), channel(from.b, to.b)};
}

// Straight-line distance in RGB, from 0 for equal colours to about 441.7 between black and white.
double distance(Rgb a, Rgb b) {
    return std::hypot(a.r - b.r, a.g - b.g, a.b - b.b);
}

// The ink share of every pixel, row by row.
std::vector<double> ink_mask(const Picture& picture, const ControlClient::PortraitLook& look) {
    // Shares instead of colours make pictures with different backgrounds comparable. The entry for
    // (x, y) is at y * width + x, and an empty picture gives an empty mask.
    std::vector<double> mask;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            mask.push_back(ink_share(picture.at(x, y), look.colour, look.ink));
        }
    }
    return mask;
}

// Pictures over a kept-alive HTTPS connection of their own, with the credentials the connector found.
class ClientSimPortraits : public SimulatorTest {
  protected:
    using SimulatorTest::SimulatorTest;

    // The token is read from the connector at each call, so the connector must already have found
    // its endpoint.
    std::map<std::string, std::string> credentials() {
        return {
            {"Authorization", "Basic " + kestrova::testing::base64("riot:" + connector.endpoint()->token)}};
    }
    Response fetch(const std::string& path) { return https.fetch(path, credentials()); }

    // Champion `id`'s picture, decoded; fails the test when it is not a 200 PNG.
    Picture picture(int id) {
        const Response response = fetch(portrait_path(id));
        // These are EXPECTs because ASSERT macros need a function returning void. The test
        // therefore goes on after a failure, with an empty 0 by 0 picture when decoding failed.
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.content_type, "image/png");
        std::string error;
        std::optional<Picture> decoded = decode_png(response.body, &error);
        EXPECT_TRUE(decoded) << "champion " << id << ": " << error;
        return decoded.value_or(Picture{});
    }

    // Base classes are constructed before members, so the simulator's port can be asked for here.
    HttpsConnection https{sim.port()};
};

TEST_F(ClientSimPortraits, EveryChampionHasAPictureOfItsColourWithItsCharacterInTheMiddle) {
    const kestrova::GetResult summary = connector.get(kSummary);
    ASSERT_TRUE(summary.data && summary.data->is_array());
    const std::vector<ControlClient::PortraitLook> looks = control().portraits();
    // Every champion of the summary but the "None" placeholder, in the same order.
    ASSERT_EQ(summary.data->size(), looks.size() + 1);
    // The placeholder takes index 0, which is why look i is compared with summary entry i + 1
    // below.
    EXPECT_EQ((*summary.data)[0]["id"], -1);

    for (size_t i = 0; i < looks.size(); ++i) {
        const ControlClient::PortraitLook& look = looks[i];
        SCOPED_TRACE("champion " + std::to_string(look.id) + " " + look.character);
        const nlohmann::json& entry = (*summary.data)[i + 1];
        ASSERT_EQ(entry["id"], look.id);
        EXPECT_EQ(entry["squarePortraitPath"], portrait_path(look.id));
        EXPECT_EQ(look.path, portrait_path(look.id));
        // A prefix comparison is used because one character may take several bytes in UTF-8.
        EXPECT_THAT(entry["name"].get<std::string>(), StartsWith(look.character));
        EXPECT_TRUE(look.ink == (Rgb{255, 255, 255}) || look.ink == (Rgb{0, 0, 0}));

        const Response response = fetch(look.path);
        ASSERT_EQ(response.status, 200);
        EXPECT_EQ(response.content_type, "image/png");
        // 8 bits a channel, RGB (2) or RGBA (6), as the header says.
        ASSERT_GT(response.body.size(), 26u);
        // The offsets follow from the PNG layout: 8 bytes of signature, 4 of chunk length, 4 of
        // chunk type and 8 of width and height put the bit depth at 24 and the colour type at 25.
        EXPECT_EQ(response.body[24], 8);
        EXPECT_TRUE(response.body[25] == 2 || response.body[25] == 6);
        std::string error;
        const std::optional<Picture> decoded = decode_png(response.body, &error);
        ASSERT_TRUE(decoded) << error;
        const Picture& picture = *decoded;
        ASSERT_EQ(picture.width, 64);
        ASSERT_EQ(picture.height, 64);

        // The corners must match exactly, so neither the character nor its blended edge may reach
        // them.
        for (const auto& [x, y] : {std::pair(0, 0), std::pair(63, 0), std::pair(0, 63), std::pair(63, 63)}) {
            EXPECT_EQ(picture.at(x, y), look.colour) << x << "," << y;
        }
        // Nothing but the background, the ink and their blends at the character's edges.
        int off_line = 0;
        int inked_middle = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const Rgb pixel = picture.at(x, y);
                // Clamping makes a pixel beyond either end of the line be measured against that
                // end, so overshooting the ink counts as a deviation too.
                const double share = std::clamp(ink_share(pixel, look.colour, look.ink), 0.0, 1.0);
                // Rounding alone stays under the limit: half a step in each of three channels is
                // at most 0.87, once for the stored pixel and once for the blend, together about
                // 1.73. A red pixel between black and white lies some 208 away from its blend.
                off_line += distance(pixel, blend(look.colour, look.ink, share)) > 2.0;
                inked_middle += x >= 16 && x < 48 && y >= 16 && y < 48 && share > 0.9;
            }
        }
        EXPECT_EQ(off_line, 0);
        // A character drawn large covers a good part of the middle with its ink.
        EXPECT_GT(inked_middle, 32 * 32 / 10);
    }
}

TEST_F(ClientSimPortraits, NeighbouringChampionsHaveClearlyDifferentColours) {
    const std::vector<ControlClient::PortraitLook> looks = control().portraits();
    // The size check also keeps the loop from passing on an empty or tiny list.
    ASSERT_GT(looks.size(), 100u);
    for (size_t i = 1; i < looks.size(); ++i) {
        SCOPED_TRACE(std::to_string(looks[i - 1].id) + " and " + std::to_string(looks[i].id));
        // As an example, black against (24, 24, 24) is about 41.6 apart and passes, while (23, 23,
        // 23) at about 39.8 does not.
        EXPECT_GT(distance(looks[i - 1].colour, looks[i].colour), 40.0);
    }
}

// The character is the name's first one: 阿狸 and 阿木木 show the same one, 盖伦 another.
TEST_F(ClientSimPortraits, PicturesOfNamesThatBeginAlikeShowTheSameCharacter) {
    // Each mask uses its own champion's colour and ink, so what remains to compare is the shape of
    // the character.
    const auto mask = [&](int id) { return ink_mask(picture(id), control().portrait(id)); };
    const std::vector<double> ahri = mask(103);
    const std::vector<double> amumu = mask(32);
    const std::vector<double> garen = mask(86);
    // The sizes are settled first because the loop indexes all three masks with one counter, and a
    // failed decode would leave a mask empty.
    ASSERT_EQ(ahri.size(), 64u * 64u);
    ASSERT_EQ(amumu.size(), ahri.size());
    ASSERT_EQ(garen.size(), ahri.size());
    EXPECT_EQ(control().portrait(103).character, "阿");

    int unlike_amumu = 0;
    int unlike_garen = 0;
    for (size_t i = 0; i < ahri.size(); ++i) {
        // The small tolerance absorbs 8-bit rounding against different backgrounds. The 0.5 below
        // instead counts pixels that are clearly more inked in one picture than in the other.
        unlike_amumu += std::abs(ahri[i] - amumu[i]) > 0.05;
        unlike_garen += std::abs(ahri[i] - garen[i]) > 0.5;
    }
    EXPECT_EQ(unlike_amumu, 0);
    EXPECT_GT(unlike_garen, 200);
}

TEST_F(ClientSimPortraits, UnknownPicturesGet404AndStrangers401) {
    struct Case {
        std::string path;
        bool with_credentials;
        int status;
    };
    const std::string prefix = "/lol-game-data/assets/v1/champion-icons/";
    // The ids 99999, -1 and 0 are well formed but have no picture, while "0103" shows that a
    // leading zero is not read as 103. The last case gets 401 and not 404: without credentials the
    // answer does not tell whether a picture exists.
    const std::vector<Case> cases = {
        {portrait_path(99999), true, 404},  {portrait_path(-1), true, 404}, {portrait_path(0), true, 404},
        {prefix + "abc.png", true, 404},    {prefix + "103", true, 404},    {prefix + "103.jpg", true, 404},
        {prefix + "0103.png", true, 404},   {prefix + ".png", true, 404},   {portrait_path(103), false, 401},
        {portrait_path(99999), false, 401},
    };
    // Clearing here lets log entry i be matched with case i afterwards.
    control().clear_requests();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.with_credentials ? "" : " without credentials"));
        const Response response =
            https.fetch(c.path, c.with_credentials ? credentials() : std::map<std::string, std::string>{});
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.content_type, "application/json");
        const nlohmann::json body = nlohmann::json::parse(response.body, nullptr, false);
        EXPECT_EQ(body.value("errorCode", ""), "RPC_ERROR") << response.body;
        EXPECT_EQ(body.value("httpStatus", 0), c.status) << response.body;
    }
    // Logged like every request, in order.
    const auto log = control().request_log();
    ASSERT_EQ(log.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(log[i].method, "GET");
        EXPECT_EQ(log[i].path, cases[i].path);
        EXPECT_EQ(log[i].status, cases[i].status);
    }
    // The connector, which reads JSON, gets the same refusal.
    EXPECT_EQ(connector.get(portrait_path(99999)).status, 404);
    EXPECT_EQ(connector.get(portrait_path(103)).status, 200);
}

TEST_F(ClientSimPortraits, EachFaultKindBreaksThePictureItsOwnWay) {
    constexpr auto kSlow = std::chrono::milliseconds(600);
    struct Case {
        const char* kind;
        int status;
        std::function<void(const Response&)> check;
    };
    // Taken before any fault is armed, as the reference for the slow answer and for the recovery
    // after each fault.
    const Response real = fetch(portrait_path(103));
    ASSERT_EQ(real.status, 200);
    const std::vector<Case> cases = {
        {"missing", 404,
         [](const Response& response) {
             EXPECT_EQ(response.content_type, "application/json");
             const nlohmann::json body = nlohmann::json::parse(response.body, nullptr, false);
             EXPECT_EQ(body.value("httpStatus", 0), 404) << response.body;
         }},
        {"corrupt", 200,
         [](const Response& response) {
             EXPECT_EQ(response.content_type, "image/png");
             // It looks like a PNG to whoever sniffs the first bytes, and decodes as none.
             EXPECT_THAT(response.body, StartsWith(kPngSignature));
             EXPECT_FALSE(decode_png(response.body));
         }},
        {"oversized", 200,
         [](const Response& response) {
             EXPECT_EQ(response.content_type, "image/png");
             EXPECT_GT(response.body.size(), 64u * 1024u);
             const std::optional<Picture> decoded = decode_png(response.body);
             // An ASSERT inside a lambda leaves only the lambda, so the loop over the kinds still
             // continues.
             ASSERT_TRUE(decoded);
             EXPECT_GT(decoded->width, 256);
             EXPECT_GT(decoded->height, 256);
         }},
        {"slow", 200,
         [&](const Response& response) {
             EXPECT_EQ(response.content_type, "image/png");
             EXPECT_EQ(response.body, real.body);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        control().clear_requests();
        control().portrait_fault({{"kind", c.kind}, {"ms", kSlow.count()}, {"count", 1}});
        // The state has to be read before the fetch, since that one request uses the fault up.
        EXPECT_EQ(control().state()["faults"]["portraits"]["kind"], c.kind);

        const Response response = fetch(portrait_path(103));
        EXPECT_EQ(response.status, c.status);
        c.check(response);
        const auto log = control().request_log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].status, c.status);
        EXPECT_EQ(log[0].fault, std::string("portrait-") + c.kind);
        ASSERT_TRUE(log[0].answered);
        // The kind is a C string, so it is wrapped in std::string to compare text and not
        // pointers.
        if (c.kind == std::string("slow")) {
            // Both times come from the simulator's log, so the client's own connection time does
            // not count towards the delay.
            EXPECT_GE(*log[0].answered - log[0].arrived, kSlow);
        }

        // Its one time is over: the next request gets the real picture.
        EXPECT_TRUE(control().state()["faults"]["portraits"].is_null());
        EXPECT_EQ(fetch(portrait_path(103)).body, real.body);
    }
}

TEST_F(ClientSimPortraits, FaultTouchesOnlyItsChampionsAndRunsOutAfterItsCount) {
    // The count is shared by the listed ids, not kept for each: 103 takes it from 2 to 1, 22 uses
    // up the rest, and both then get their pictures again. The state lists the ids in ascending
    // order, whatever order they were given in.
    control().portrait_fault({{"kind", "missing"}, {"ids", {103, 22}}, {"count", 2}});
    EXPECT_EQ(control().state()["faults"]["portraits"],
              (nlohmann::json{{"kind", "missing"}, {"ms", nullptr}, {"ids", {22, 103}}, {"remaining", 2}}));
    // Other champions' pictures neither suffer it nor use it up.
    EXPECT_EQ(fetch(portrait_path(86)).status, 200);
    EXPECT_EQ(fetch(portrait_path(103)).status, 404);
    EXPECT_EQ(fetch(portrait_path(1)).status, 200);
    EXPECT_EQ(control().state()["faults"]["portraits"]["remaining"], 1);
    EXPECT_EQ(fetch(portrait_path(22)).status, 404);
    EXPECT_EQ(fetch(portrait_path(103)).status, 200);
    EXPECT_EQ(fetch(portrait_path(22)).status, 200);

    // Without a count and without ids it lasts for every picture until cleared; a new fault replaces it.
    control().portrait_fault({{"kind", "corrupt"}});
    // Three fetches, one id twice, show that neither repetition nor another champion ends the
    // fault.
    for (const int id : {103, 86, 103}) {
        EXPECT_FALSE(decode_png(fetch(portrait_path(id)).body)) << id;
    }
    control().portrait_fault({{"kind", "missing"}});
    EXPECT_EQ(fetch(portrait_path(86)).status, 404);
    control().post("/faults/clear");
    EXPECT_TRUE(control().state()["faults"]["portraits"].is_null());
    EXPECT_TRUE(decode_png(fetch(portrait_path(86)).body));
}

// A slow picture waits on its own connection; the others, pictures and JSON, are answered meanwhile.
TEST_F(ClientSimPortraits, SlowPictureHoldsUpNoOtherConnection) {
    constexpr auto kSlow = std::chrono::milliseconds(1500);
    control().portrait_fault({{"kind", "slow"}, {"ms", kSlow.count()}, {"ids", {103}}});
    control().clear_requests();

    Response slow;
    // The thread uses the fixture's connection and writes `slow`, so the test touches neither
    // until the join and opens a second connection for the rest. There are only EXPECTs up to the
    // join, because returning with the thread still joinable would terminate the program.
    std::thread waiter([&] { slow = fetch(portrait_path(103)); });
    // Waiting for the log entry makes sure the slow request has arrived before the others start,
    // which also fixes it as entry 0 below.
    EXPECT_TRUE(eventually([&] { return !control().request_log(portrait_path(103)).empty(); }));
    HttpsConnection other(sim.port());
    const Response quick = other.fetch(portrait_path(86), credentials());
    const int summary_status = other.get(kSummary, credentials());
    // This snapshot must be taken before the join, as it has to show the slow request still
    // unanswered after the other two were served.
    const auto waiting = control().request_log(portrait_path(103));
    waiter.join();

    EXPECT_EQ(quick.status, 200);
    EXPECT_TRUE(decode_png(quick.body));
    EXPECT_EQ(summary_status, 200);
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_FALSE(waiting[0].answered);
    EXPECT_EQ(slow.status, 200);
    EXPECT_TRUE(decode_png(slow.body));

    const auto log = control().request_log();
    ASSERT_EQ(log.size(), 3u);
    ASSERT_TRUE(log[0].answered);
    EXPECT_EQ(log[0].fault, "portrait-slow");
    EXPECT_GE(*log[0].answered - log[0].arrived, kSlow);
    for (size_t i = 1; i < log.size(); ++i) {
        SCOPED_TRACE(log[i].path);
        ASSERT_TRUE(log[i].answered);
        EXPECT_TRUE(log[i].fault.empty());
        EXPECT_LT(*log[i].answered, *log[0].answered);
    }
}

SimLaunch without_font() {
    SimLaunch launch;
    launch.arguments = {"--portrait-font", "/nonexistent/NotoSansCJK-Regular.ttc"};
    return launch;
}

class ClientSimPortraitsWithoutFont : public ClientSimPortraits {
  protected:
    // This goes through the constructor that ClientSimPortraits inherits from SimulatorTest, so
    // the tests and helpers are the same and only the launch arguments differ.
    ClientSimPortraitsWithoutFont() : ClientSimPortraits(without_font()) {}
};

// Without its font the simulator says so once at start, then serves the colour alone, silently.
TEST_F(ClientSimPortraitsWithoutFont, PicturesShowTheirColourAlone) {
    EXPECT_TRUE(control().get("/portraits")["font"].is_null());
    // Champion 103 is fetched twice so that a message printed per drawing or per request would
    // show up as extra lines.
    for (const int id : {103, 86, 103}) {
        SCOPED_TRACE(id);
        const Picture drawn = picture(id);
        const Rgb colour = control().portrait(id).colour;
        int other_pixels = 0;
        for (int y = 0; y < drawn.height; ++y) {
            for (int x = 0; x < drawn.width; ++x) {
                other_pixels += !(drawn.at(x, y) == colour);
            }
        }
        // This also catches a failed decode: an empty picture would skip the loops and leave the
        // count of other pixels at 0.
        EXPECT_EQ(drawn.width, 64);
        EXPECT_EQ(other_pixels, 0);
    }
    // The simulator prints in order: once this line is out, anything the requests printed is too.
    control().post("/faults/clear");
    ASSERT_TRUE(sim.wait_for_line("fault: all cleared", std::chrono::seconds(10)));
    std::vector<std::string> font_lines;
    for (const std::string& line : sim.lines()) {
        if (line.find("font") != std::string::npos) {
            font_lines.push_back(line);
        }
    }
    // ElementsAre with one matcher demands exactly one line mentioning the font, so a repeated
    // message fails as surely as an absent one.
    EXPECT_THAT(font_lines, ElementsAre(HasSubstr("no font at /nonexistent/NotoSansCJK-Regular.ttc")));
}

}  // namespace
}  // namespace kestrova::sim::harness
