// The champions' pictures the monitor hands the window: from the picture cache, the client or Data Dragon,
// in the order the player sees the champions, two at a time, each once a run; kept on disk for the next
// run; and whatever cannot be shown left out without a word. Against the local client and a Data Dragon
// stand-in whose certificate a test authority signed, on the test's clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "certificates.h"
#include "connector_access.h"
#include "eventually.h"
#include "https_test_server.h"
#include "lcu/champion_names.h"
#include "lcu/connector.h"
#include "local_client.h"
#include "monitor/champ_select_monitor.h"
#include "monitor_access.h"
#include "monitor_reports.h"
#include "no_processes.h"
#include "os/platform.h"
#include "png_bytes.h"
#include "process_stats.h"
#include "session_json.h"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

constexpr std::int64_t kAshe = 22, kAhri = 103, kGaren = 86, kYasuo = 157;

std::string icon_path(std::int64_t id) {
    return "/lol-game-data/assets/v1/champion-icons/" + std::to_string(id) + ".png";
}
// A picture that tells which champion it is for.
std::string picture(std::int64_t id) {
    return png_header(64, 64, "pixels of " + std::to_string(id));
}

const tls::Identity& authority() {
    static const tls::Identity identity = tls::make_authority("Kestrova test authority");
    return identity;
}

// Data Dragon: answers what the test set, by request target, and records the targets.
class DragonStandIn {
  public:
    DragonStandIn() : _server(tls::make_signed(authority())) {
        _server.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            std::unique_lock lock(_mutex);
            _targets.push_back(request.target);
            _released.wait(lock, [this] { return !_holding; });
            const auto found = _replies.find(request.target);
            response.status = found != _replies.end() ? 200 : 404;
            if (found != _replies.end()) {
                response.set_content(found->second, "application/octet-stream");
            }
        });
        _server.start();
    }
    // Until `release` (or the end), requests are taken and not answered: Data Dragon out of reach.
    ~DragonStandIn() { release(); }
    void hold() {
        std::lock_guard lock(_mutex);
        _holding = true;
    }
    void release() {
        {
            std::lock_guard lock(_mutex);
            _holding = false;
        }
        _released.notify_all();
    }
    void reply(const std::string& target, std::string body) {
        std::lock_guard lock(_mutex);
        _replies[target] = std::move(body);
    }
    std::vector<std::string> targets() {
        std::lock_guard lock(_mutex);
        return _targets;
    }
    std::string base_url() const { return _server.base_url(); }

  private:
    HttpsTestServer _server;
    std::mutex _mutex;
    std::condition_variable _released;
    bool _holding = false;
    std::map<std::string, std::string> _replies;
    std::vector<std::string> _targets;
};

class Portraits : public ::testing::Test {
  protected:
    Portraits() {
        client.write_lockfile();
        client.reply("GET", "/lol-game-data/assets/v1/champion-summary.json",
                     {200, R"([{"id":22,"name":"艾希"},{"id":103,"name":"阿狸"},{"id":86,"name":"盖伦"}])"});
    }

    // A second later, the client shows champion select with `bench` and the user holding `mine`, or no
    // champion select; the loop takes its turns until nothing is left to do at that time.
    void enter(const std::vector<std::int64_t>& bench, std::int64_t mine) {
        now = now.load() + std::chrono::seconds(1);
        client.session(make_session(bench, mine));
        turns();
    }
    void leave() {
        now = now.load() + std::chrono::seconds(1);
        client.no_session();
        turns();
    }
    void turns() {
        for (int turn = 0; turn < 20; ++turn) {
            MonitorAccess::poll(*monitor);
            const auto wake = MonitorAccess::next_wake(*monitor);
            if (!wake || *wake > now.load()) {
                return;
            }
        }
    }
    // The champions whose pictures were handed over, in order.
    std::vector<std::string> handed_over() {
        std::vector<std::string> lines = reports.lines();
        std::erase_if(lines, [](const std::string& line) { return !line.starts_with("portrait "); });
        return lines;
    }
    std::vector<std::string> logged() {
        std::vector<std::string> lines = reports.lines();
        std::erase_if(lines, [](const std::string& line) { return !line.starts_with("log "); });
        return lines;
    }
    int asked(std::int64_t id) { return client.count("GET", icon_path(id)); }
    fs::path cached(std::int64_t id) { return cache / "portraits" / (std::to_string(id) + ".png"); }
    // The picture cache's files, once the threads that write them are done.
    std::map<std::string, std::string> cache_files() {
        EXPECT_TRUE(MonitorAccess::settle(*monitor));
        std::map<std::string, std::string> files;
        if (fs::exists(cache / "portraits")) {
            for (const auto& entry : fs::directory_iterator(cache / "portraits")) {
                files[entry.path().filename().string()] = read_file(entry.path()).value_or("");
            }
        }
        return files;
    }
    void serve_pictures(const std::vector<std::int64_t>& ids) {
        for (const auto id : ids) {
            client.reply("GET", icon_path(id), {200, picture(id)});
        }
    }

    LocalClient client;
    TempDir cache;
    DragonStandIn dragon;
    fs::path ca_file = cache.write("ca.pem", authority().cert_pem());
    std::atomic<SteadyTime> now{SteadyTime(std::chrono::hours(1))};
    std::shared_ptr<LCUConnector> lcu = std::make_shared<LCUConnector>(no_processes());
    std::shared_ptr<ChampionNameMapper> mapper =
        std::make_shared<ChampionNameMapper>(cache / "names.json", DataDragon{dragon.base_url(), ca_file});
    MonitorReports reports;
    std::shared_ptr<ChampSelectMonitor> monitor =
        std::make_shared<ChampSelectMonitor>(lcu, mapper, reports.sink(), [this] { return now.load(); });
};

// The bench's first, two at a time, then the user's champion; each kept on disk, and asked for once a run.
TEST_F(Portraits, ComeFromTheClientInTheOrderSeenAndAreKeptOnDisk) {
    serve_pictures({kAshe, kAhri, kGaren});
    enter({kAshe, kAhri}, kGaren);
    const auto handed = handed_over();
    ASSERT_EQ(handed.size(), 3u) << ::testing::PrintToString(reports.lines());
    EXPECT_THAT(std::vector(handed.begin(), handed.begin() + 2),
                UnorderedElementsAre("portrait 22", "portrait 103"));
    EXPECT_EQ(handed[2], "portrait 86");
    EXPECT_EQ(cache_files(),
              (std::map<std::string, std::string>{
                  {"22.png", picture(kAshe)}, {"103.png", picture(kAhri)}, {"86.png", picture(kGaren)}}))
        << "no file of a write under way is left beside them";

    leave();
    enter({kAhri, kGaren}, kAshe);  // the next champion select of the same run
    EXPECT_EQ(handed_over().size(), 3u);
    for (const auto id : {kAshe, kAhri, kGaren}) {
        EXPECT_EQ(asked(id), 1) << id;
    }
}

// The next run finds the pictures on disk and asks the client for none of them; a cache file that is no
// picture is fetched anew and replaced.
TEST_F(Portraits, TheCacheAnswersWithoutAskingAndABrokenFileIsReplaced) {
    fs::create_directories(cache / "portraits");
    cache.write("portraits/22.png", picture(kAshe));
    cache.write("portraits/103.png", "<html>not a picture</html>");
    serve_pictures({kAhri, kGaren});
    enter({kAshe, kAhri}, kGaren);
    EXPECT_THAT(handed_over(), UnorderedElementsAre("portrait 22", "portrait 103", "portrait 86"));
    EXPECT_EQ(asked(kAshe), 0);
    EXPECT_EQ(asked(kAhri), 1);
    EXPECT_EQ(cache_files().at("103.png"), picture(kAhri));
}

// What the client lacks comes from Data Dragon: its version (the one the names came from, else its newest),
// the champions' file names read once, then each picture, kept on disk like the client's.
struct DragonCase {
    const char* name;
    bool names_from_dragon;
};

class FromDataDragon : public Portraits, public ::testing::WithParamInterface<DragonCase> {};

TEST_P(FromDataDragon, WhenTheClientHasNone) {
    const std::string cdn = "/cdn/14.1.1";
    dragon.reply("/api/versions.json", R"(["14.1.1", "14.0.1"])");
    dragon.reply(cdn + "/data/zh_CN/champion.json", R"({"data": {
        "Ashe": {"key": "22", "name": "艾希", "image": {"full": "Ashe.png"}},
        "Ahri": {"key": "103", "name": "阿狸", "image": {"full": "Ahri.png"}},
        "Garen": {"key": "86", "name": "盖伦", "image": {"full": "Garen.png"}}}})");
    dragon.reply(cdn + "/img/champion/Ashe.png", picture(kAshe));
    dragon.reply(cdn + "/img/champion/Ahri.png", picture(kAhri));
    if (GetParam().names_from_dragon) {
        client.reply("GET", "/lol-game-data/assets/v1/champion-summary.json", {404, "{}"});
    }
    enter({kAshe, kAhri, kYasuo}, kGaren);
    EXPECT_THAT(handed_over(), UnorderedElementsAre("portrait 22", "portrait 103"));
    const auto targets = dragon.targets();
    const auto count = [&](const std::string& target) {
        return std::count(targets.begin(), targets.end(), target);
    };
    EXPECT_EQ(count("/api/versions.json"), 1) << "once, for the names or for the pictures";
    EXPECT_EQ(count(cdn + "/data/zh_CN/champion.json"), GetParam().names_from_dragon ? 2 : 1);
    EXPECT_EQ(count(cdn + "/img/champion/Garen.png"), 1);
    EXPECT_EQ(cache_files().size(), 2u);
    EXPECT_THAT(logged(), ElementsAre(::testing::StartsWith("log 已连接客户端"),
                                      ::testing::StartsWith("log 已加载 "), "log 进入选人阶段"))
        << "no line about pictures";
}

INSTANTIATE_TEST_SUITE_P(Versions, FromDataDragon,
                         ::testing::Values(DragonCase{"NamesFromTheClient", false},
                                           DragonCase{"NamesFromDataDragon", true}),
                         [](const auto& test) { return std::string(test.param.name); });

// Missing, broken, too large: no picture, no line, nothing kept, and not asked for again this run.
TEST_F(Portraits, WhatCannotBeShownIsLeftOutWithoutAWord) {
    struct Case {
        std::int64_t id;
        LocalClient::Reply reply;
    };
    const std::vector<Case> cases = {
        {1, {404, R"({"message":"not found"})"}},
        {11, {500, ""}},
        {12, {200, "garbage, no picture"}},
        {64, {200, png_header(300, 300)}},
        {99, {200, png_header(64, 64, std::string(Portrait::kMostBytes, 'x'))}},
    };
    std::vector<std::int64_t> bench;
    for (const Case& c : cases) {
        client.reply("GET", icon_path(c.id), c.reply);
        bench.push_back(c.id);
    }
    enter(bench, 0);
    const auto lines = reports.lines();
    EXPECT_TRUE(handed_over().empty()) << ::testing::PrintToString(lines);
    EXPECT_THAT(logged(), ElementsAre(::testing::StartsWith("log 已连接客户端"), "log 已加载 3 个英雄中文名",
                                      "log 进入选人阶段"));
    EXPECT_TRUE(cache_files().empty());
    leave();
    enter(bench, 0);
    for (const Case& c : cases) {
        EXPECT_EQ(asked(c.id), 1) << c.id;
    }
}

// Fetches that hang hold two places; the rest wait. The connection lost, they are asked for again.
TEST_F(Portraits, AtMostTwoAtATimeAndThoseDroppedWithTheConnectionComeAgain) {
    for (const auto id : {kAshe, kAhri, kYasuo}) {
        client.hold("GET", icon_path(id));
    }
    enter({}, 0);  // connected, the names loaded
    client.session(make_session({kAshe, kAhri, kYasuo}, 0));
    now = now.load() + std::chrono::seconds(1);
    for (int turn = 0; turn < 5; ++turn) {
        MonitorAccess::start_due(*monitor);
        MonitorAccess::settle(*monitor, std::chrono::milliseconds(100));  // gives up on the held ones
    }
    EXPECT_TRUE(eventually([&] { return client.waiting() == 2; }));
    EXPECT_EQ(asked(kYasuo), 0);

    MonitorAccess::mark_disconnected(*monitor);
    client.release();
    serve_pictures({kAshe, kAhri, kYasuo});
    now = now.load() + std::chrono::seconds(1);
    enter({kAshe, kAhri, kYasuo}, 0);
    EXPECT_THAT(handed_over(), UnorderedElementsAre("portrait 22", "portrait 103", "portrait 157"));
    EXPECT_EQ(asked(kAshe), 2);
    EXPECT_EQ(asked(kYasuo), 1);
}

// The client gives no names, the cache has none, and Data Dragon takes the request and never answers:
// the close comes within 1.5 s all the same, and leaves no thread of the monitor behind.
TEST(MonitorClose, DataDragonThatHangsDoesNotHoldTheClose) {
    LocalClient client;
    client.write_lockfile();
    client.no_session();
    TempDir cache;
    DragonStandIn dragon;
    dragon.hold();
    const fs::path ca_file = cache.write("ca.pem", authority().cert_pem());
    const bool countable = !running_under_wine() && fs::exists(proc_folder(getpid()) / "task");
    MonitorReports reports;
    auto monitor = std::make_shared<ChampSelectMonitor>(
        std::make_shared<LCUConnector>(no_processes()),
        std::make_shared<ChampionNameMapper>(cache / "names.json", DataDragon{dragon.base_url(), ca_file}),
        reports.sink());
    monitor->start();
    ASSERT_TRUE(eventually([&] { return !dragon.targets().empty(); }, std::chrono::seconds(20)));
    // Counted once the servers have answered: their threads are all there by then.
    const size_t running = countable ? thread_count() : 0;
    const auto begin = std::chrono::steady_clock::now();
    monitor->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1500));
    if (countable) {
        EXPECT_EQ(thread_count(), running - 2) << "the client's loop and the internet's, both joined";
    }
    EXPECT_EQ(reports.count("log 无法加载英雄中文名，将暂时显示英雄编号"), 0u) << "nothing after the close";
}

}  // namespace
}  // namespace kestrova::testing
