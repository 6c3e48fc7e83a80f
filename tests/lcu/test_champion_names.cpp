#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>  // the interrupted-write tests lower the file size limit
#endif

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "certificates.h"
#include "connector_access.h"
#include "https_test_server.h"
#include "lcu/champion_names.h"
#include "lcu/connector.h"
#include "name_mapper_access.h"
#include "no_processes.h"
#include "os/platform.h"
#include "recording_proxy.h"
#include "temp_dir.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Entries = std::vector<std::pair<std::int64_t, std::string>>;
using testing::HttpsTestServer;
using testing::ScopedEnv;
using testing::TempDir;

constexpr const char* kSummaryPath = "/lol-game-data/assets/v1/champion-summary.json";
constexpr const char* kVersionsPath = "/api/versions.json";

// Takes the version as it stands in the path and encodes nothing itself: "14.1.1" gives
// /cdn/14.1.1/data/zh_CN/champion.json, and a version with a slash must come in with %2F.
std::string champions_path(const std::string& encoded_version) {
    return "/cdn/" + encoded_version + "/data/zh_CN/champion.json";
}

// What the client's summary and Data Dragon answer when they work, and the names each gives.
constexpr const char* kClientSummary = R"([
  {"id": 266, "name": "亚托克斯", "alias": "Aatrox"},
  {"id": 1, "name": "安妮", "alias": "Annie"},
  {"id": 103, "name": "阿狸", "alias": "Ahri"}])";
// In the reply's order, not sorted by id. Entries is a vector, so comparing against it checks the
// order of the names as well as the names.
const Entries kClientEntries = {{266, "亚托克斯"}, {1, "安妮"}, {103, "阿狸"}};

// Member names out of alphabetical order: a parser that sorts them would change the map's order.
constexpr const char* kDragonChampions = R"({"type": "champion", "version": "14.1.1", "data": {
  "Zed": {"id": "Zed", "key": "238", "name": "影流之主", "title": "影流之主"},
  "Annie": {"id": "Annie", "key": "1", "name": "黑暗之女", "title": "安妮"},
  "Aatrox": {"id": "Aatrox", "key": "266", "name": "暗裔剑魔", "title": "亚托克斯"}}})";
// The id comes from the text in "key" and the name from "name". The title must not be taken: for
// id 1 it is 安妮, the very name the client gives, and a test could no longer tell the two sources
// apart.
const Entries kDragonEntries = {{238, "影流之主"}, {1, "黑暗之女"}, {266, "暗裔剑魔"}};

// A valid cache in another layout than the program's, so that a rewrite shows in the bytes.
constexpr const char* kCacheContent = R"({"84":"阿卡丽","1":"缓存安妮"})";
// Id 1 has another name in each source (安妮 from the client, 缓存安妮 here, 黑暗之女 from Data Dragon), so
// the entries alone show which one was used.
const Entries kCacheEntries = {{84, "阿卡丽"}, {1, "缓存安妮"}};

// Players' temporary and profile folders are often named in Chinese, which the system's narrow code page
// (1252 on a Western Windows) cannot write: every case here runs with its temporary folder, and with it
// the cache and the extra CA bundle, under such a name.
class ChineseTemporaryFolder : public ::testing::Environment {
  public:
    // The outer folder is created before the variables change, so it lies in the ordinary
    // temporary folder and the folders of the tests then go below it.
    void SetUp() override {
        _folder = std::make_unique<TempDir>();
        // The u8 literal makes the path from UTF-8 whatever the system's narrow code page is; a
        // plain literal would be converted through that code page on Windows.
        const fs::path chinese = _folder->path() / fs::path(u8"临时文件");
        fs::create_directories(chinese);
        for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
            _variables.push_back(std::make_unique<ScopedEnv>(name, chinese));
        }
    }
    // The variables are put back before the folder is removed, so that they never name a folder
    // that is gone.
    void TearDown() override {
        _variables.clear();
        _folder.reset();
    }

  private:
    // Held by pointer so that the folder and the variables begin in SetUp and end in TearDown, not
    // with the environment object, which GoogleTest creates and deletes at other times.
    std::unique_ptr<TempDir> _folder;
    std::vector<std::unique_ptr<ScopedEnv>> _variables;
};
// Registration happens while the program's globals are initialized, ahead of the test run that
// calls SetUp. GoogleTest owns the object and deletes it. The variable exists only so that the
// call is made, hence maybe_unused.
[[maybe_unused]] const auto* const kChineseTemporaryFolder =
    ::testing::AddGlobalTestEnvironment(new ChineseTemporaryFolder);

// Made on the first call and then kept, so the cost of a key is paid once and the reference stays
// good for all tests. The trust table stores pointers to such functions, so filling it creates no
// certificate.
const tls::Identity& self_signed() {
    static const tls::Identity identity = tls::make_self_signed();
    return identity;
}
const tls::Identity& authority() {
    static const tls::Identity identity = tls::make_authority("Kestrova Test CA");
    return identity;
}
// Signs with the same authority object whose certificate the fixture writes to ca.pem. If
// authority() made a new one per call, the chain would not match that file.
const tls::Identity& signed_by_authority() {
    static const tls::Identity identity = tls::make_signed(authority());
    return identity;
}

// Failure messages name a table row rather than dumping its bytes.
template <typename Case>
requires requires(const Case& c) {
    std::string(c.name);
}
// GoogleTest finds this overload through the namespace of the case types. The constraint limits it
// to types with a name that converts to std::string, so other parameter types, such as rlim_t,
// keep GoogleTest's own printing.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

struct Reply {
    int status;
    std::string body;
};

// A real HTTPS server answering canned replies by the raw request target, and recording the targets.
class StandIn {
  public:
    // The pattern takes every GET, whatever its path. The server is started last, in the
    // constructor's body, when the handler is registered and the mutex, replies and targets it
    // uses already exist.
    explicit StandIn(const tls::Identity& identity) : _server(identity) {
        _server.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(_mutex);
            // Recorded before the lookup, so requests that end in a 404 are listed too. The raw
            // target keeps its percent escapes, which the decoded path would lose; the version
            // tests depend on seeing %2F rather than a slash.
            _targets.push_back(request.target);
            const auto found = _replies.find(request.target);
            const Reply reply = found != _replies.end() ? found->second : Reply{404, ""};
            response.status = reply.status;
            response.set_content(reply.body, "application/json");
        });
        _server.start();
    }

    // Replaces an earlier reply to the same target. The server is already running by then, so the
    // change needs the lock that the handler takes.
    void reply(const std::string& target, Reply reply) {
        std::lock_guard lock(_mutex);
        _replies[target] = std::move(reply);
    }
    // Returns a copy made under the lock, since the server's threads may be adding targets at the
    // same time.
    std::vector<std::string> targets() const {
        std::lock_guard lock(_mutex);
        return _targets;
    }
    int port() const { return _server.port(); }
    // The certificate names 127.0.0.1 among its addresses, which every TLS library here matches.
    std::string base_url() const { return _server.base_url(); }
    // Serves the cases without an exchange: the mapper or connector was given this port beforehand
    // and now finds no server there.
    void stop() { _server.stop(); }

  private:
    HttpsTestServer _server;
    mutable std::mutex _mutex;
    std::map<std::string, Reply> _replies;
    std::vector<std::string> _targets;
};

// Every file and folder under `root` with its content, to show that nothing was written or left behind.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).generic_string();
        files[name] = entry.is_directory() ? "<folder>" : read_file(entry.path()).value_or("<unreadable>");
    }
    return files;
}

// A client stand-in (self-signed; the connector does not verify), a Data Dragon stand-in whose
// certificate a test CA signed, and a mapper that trusts that CA and keeps its cache in a fresh folder.
class ChampionNamesTest : public ::testing::Test {
  protected:
    ChampionNamesTest() { ConnectorAccess::found(connector, std::to_string(client.port()), "token"); }

    // Also called while the mapper is being initialized, so it may use only members declared
    // before the mapper.
    DataDragon options() const { return {dragon.base_url(), ca_file}; }

    void serve_client() { client.reply(kSummaryPath, {200, kClientSummary}); }
    // Only the first version has a champions file here. A mapper that picked 14.0.1 or 13.24.1
    // would get a 404 and no names.
    void serve_dragon() {
        dragon.reply(kVersionsPath, {200, R"(["14.1.1", "14.0.1", "13.24.1"])"});
        dragon.reply(champions_path("14.1.1"), {200, kDragonChampions});
    }
    Entries entries() const { return mapper.name_map()->entries(); }

    TempDir dir;
    fs::path ca_file = dir.write("ca.pem", authority().cert_pem());
    // The app folder does not exist at first. The cases that start without a cache and expect one
    // to be written therefore also show that saving creates the folder.
    fs::path cache_file = dir / "app" / "champion_names.json";
    StandIn client{self_signed()};
    StandIn dragon{signed_by_authority()};
    LCUConnector connector{kestrova::testing::no_processes()};
    ChampionNameMapper mapper{cache_file, options()};
};

// ---- load: the order of the sources ----

enum class Client { kNone, kNotConnected, kFails, kAnswers };
enum class Cache { kMissing, kValid, kInvalid };
enum class Source { kClient, kCache, kDragon, kNothing };

// The expected source decides three things: the names, the answer of load() and whether the cache
// is rewritten. Several rows let Data Dragon answer although an earlier source wins, which shows
// that it is not asked rather than merely failing.
struct OrderCase {
    const char* name;
    Client client;
    Cache cache;
    bool dragon_answers;
    Source expected;
};

class ChampionNamesLoadOrder : public ChampionNamesTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(ChampionNamesLoadOrder, TakesTheFirstSourceThatAnswers) {
    const OrderCase& c = GetParam();
    LCUConnector idle(kestrova::testing::no_processes());
    LCUConnector* lcu = c.client == Client::kNone           ? nullptr
                        : c.client == Client::kNotConnected ? &idle
                                                            : &connector;
    if (c.client == Client::kAnswers) {
        serve_client();
    }
    if (c.dragon_answers) {
        serve_dragon();
    }
    std::optional<fs::file_time_type> old_time;
    if (c.cache != Cache::kMissing) {
        // The invalid cache is well-formed JSON without members: an empty object counts as no
        // cache, not as an empty set of names.
        dir.write("app/champion_names.json", c.cache == Cache::kValid ? kCacheContent : "{}");
        // Set an hour back so that a rewrite shows in the time even if the bytes came out the
        // same; with a fresh time, a quick rewrite could fall within the same clock step.
        fs::last_write_time(cache_file, fs::file_time_type::clock::now() - std::chrono::hours(1));
        old_time = fs::last_write_time(cache_file);  // as the file system keeps it (Windows: 100 ns steps)
    }
    const auto before = read_file(cache_file);

    EXPECT_EQ(mapper.load(lcu != nullptr ? lcu->endpoint() : std::nullopt), c.expected != Source::kNothing);

    const std::map<Source, Entries> names = {{Source::kClient, kClientEntries},
                                             {Source::kCache, kCacheEntries},
                                             {Source::kDragon, kDragonEntries},
                                             {Source::kNothing, {}}};
    EXPECT_EQ(entries(), names.at(c.expected));
    // Data Dragon is asked only when neither the client nor the cache gave names.
    EXPECT_EQ(dragon.targets().empty(), c.expected == Source::kClient || c.expected == Source::kCache);
    if (c.expected == Source::kClient || c.expected == Source::kDragon) {
        // A second mapper that has loaded nothing reads the file, so these names can only come
        // from what load() saved, with their order kept.
        ChampionNameMapper reader(cache_file);
        ASSERT_TRUE(NameMapperAccess::load_cache(reader));
        EXPECT_EQ(reader.name_map()->entries(), names.at(c.expected));
    } else {
        // Names from the cache, or none at all, must leave the file as it was, even an invalid
        // one. Without a file both reads are empty, which shows that none was created.
        EXPECT_EQ(read_file(cache_file), before);
        if (before) {
            EXPECT_EQ(fs::last_write_time(cache_file), old_time);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChampionNamesLoadOrder,
    ::testing::Values(
        OrderCase{"ClientRewritesAnExistingCache", Client::kAnswers, Cache::kValid, true, Source::kClient},
        OrderCase{"ClientWritesAMissingCache", Client::kAnswers, Cache::kMissing, false, Source::kClient},
        OrderCase{"NoConnectorReadsTheCache", Client::kNone, Cache::kValid, true, Source::kCache},
        OrderCase{"NotConnectedReadsTheCache", Client::kNotConnected, Cache::kValid, true, Source::kCache},
        OrderCase{"ClientFailsReadsTheCache", Client::kFails, Cache::kValid, true, Source::kCache},
        OrderCase{"ClientFailsNoCacheAsksDataDragon", Client::kFails, Cache::kMissing, true, Source::kDragon},
        OrderCase{"InvalidCacheAsksDataDragon", Client::kNone, Cache::kInvalid, true, Source::kDragon},
        OrderCase{"NothingAnswers", Client::kFails, Cache::kMissing, false, Source::kNothing},
        OrderCase{"NothingAnswersInvalidCacheKept", Client::kNone, Cache::kInvalid, false, Source::kNothing}),
    kestrova::testing::CaseName());

// ---- the client's summary ----

struct LocalFailure {
    const char* name;
    Reply reply;
    // When set, the server is stopped before the fetch and the row's reply is never sent.
    bool no_exchange;
};

class ChampionNamesLocalFailure : public ChampionNamesTest,
                                  public ::testing::WithParamInterface<LocalFailure> {};

TEST_P(ChampionNamesLocalFailure, LeavesTheMapAndFallsBackToTheCache) {
    const LocalFailure& c = GetParam();
    client.reply(kSummaryPath, c.reply);
    if (c.no_exchange) {
        client.stop();
    }
    dir.write("app/champion_names.json", kCacheContent);
    ASSERT_TRUE(NameMapperAccess::load_cache(mapper));
    // Kept to compare pointers further down: a failed fetch must leave the very same map in place,
    // not an equal or emptied replacement.
    const auto map = mapper.name_map();

    EXPECT_FALSE(NameMapperAccess::fetch_local(mapper, connector));
    EXPECT_EQ(mapper.name_map(), map);

    // Starts without names, so what it ends up with comes from load() alone. It has to fall back
    // to the cache, and the last check shows that it went no further.
    ChampionNameMapper fresh(cache_file, options());
    EXPECT_TRUE(fresh.load(connector.endpoint()));
    EXPECT_EQ(fresh.name_map()->entries(), kCacheEntries);
    EXPECT_EQ(read_file(cache_file), kCacheContent);
    EXPECT_TRUE(dragon.targets().empty());
}

// The rows with status 201, 404 and 500 carry a good summary, so only the status can be the reason
// for refusal; 200 alone is accepted. In the last row no element passes by itself, and a summary
// without one acceptable element counts as a failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChampionNamesLocalFailure,
    ::testing::Values(
        LocalFailure{"NotAnArray", {200, R"({"champions": [{"id": 1, "name": "安妮"}]})"}, false},
        LocalFailure{"NotJson", {200, "<html>"}, false}, LocalFailure{"EmptyArray", {200, "[]"}, false},
        LocalFailure{"Status201", {201, kClientSummary}, false},
        LocalFailure{"Status404", {404, kClientSummary}, false},
        LocalFailure{"Status500", {500, kClientSummary}, false},
        LocalFailure{"NoExchange", {200, kClientSummary}, true},
        LocalFailure{
            "NoAcceptableElement",
            {200, R"([{"id": -1, "name": "无"}, {"id": 0, "name": "零"}, {"id": "86", "name": "盖伦"},
                              {"id": 1.5, "name": "小数"}, {"id": 5}, {"id": 6, "name": "", "alias": ""},
                              {"id": 7, "name": 7, "alias": null}, {"name": "无编号"}, "安妮", 1, null])"},
            false}),
    kestrova::testing::CaseName());

// Unusable elements of the summary are skipped one by one while the rest are kept. The cache and
// Data Dragon are stricter: there one bad entry refuses the whole document. The id
// 18446744073709551615 is 2^64 - 1, which does not fit in int64 and would become -1 if it were
// simply cast.
TEST_F(ChampionNamesTest, SummaryTakesOnlyPositiveIntegerIdsWithANameOrAlias) {
    client.reply(kSummaryPath, {200, R"([
        {"id": -1, "name": "无"},
        {"id": 0, "name": "零"},
        {"id": "86", "name": "文本编号"},
        {"id": 1, "name": "安妮", "alias": "Annie"},
        {"id": 2},
        {"id": 3, "name": "", "alias": "Olaf"},
        {"id": 4, "name": 4, "alias": "Galio"},
        {"id": 5, "alias": 5},
        {"id": 18446744073709551615, "name": "过大"},
        "not an object",
        {"id": 1, "name": "黑暗之女"}])"});

    ASSERT_TRUE(NameMapperAccess::fetch_local(mapper, connector));
    // Id 1 keeps its first place with the later name; an empty or non-text name gives way to the alias.
    EXPECT_EQ(entries(), (Entries{{1, "黑暗之女"}, {3, "Olaf"}, {4, "Galio"}}));
}

// ---- the cache file ----

struct CacheFailure {
    const char* name;
    // When content is present it wins and the folder flag is not looked at.
    std::optional<std::string> content;  // absent: no file, or a folder when `folder` is set
    bool folder;
};

class ChampionNamesCacheFailure : public ChampionNamesTest,
                                  public ::testing::WithParamInterface<CacheFailure> {};

TEST_P(ChampionNamesCacheFailure, PutsNoNamesInTheMapAndDataDragonComesNext) {
    const CacheFailure& c = GetParam();
    if (c.content) {
        dir.write("app/champion_names.json", *c.content);
    } else if (c.folder) {
        fs::create_directories(cache_file);
    }
    serve_dragon();

    // The cache step is run alone first, to show that it reports failure and leaves the map empty.
    // The full load() then has to go on to Data Dragon instead of stopping at the bad file.
    EXPECT_FALSE(NameMapperAccess::load_cache(mapper));
    EXPECT_TRUE(mapper.name_map()->empty());

    EXPECT_TRUE(mapper.load(std::nullopt));
    EXPECT_EQ(entries(), kDragonEntries);
}

// KeyWithLetters and NumberValue begin with a good entry for id 1, and the map must still stay
// empty: a cache is taken whole or not at all. The key in KeyPastInt64 is one more than the
// largest int64, which the next test accepts.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChampionNamesCacheFailure,
    ::testing::Values(CacheFailure{"Missing", std::nullopt, false},
                      CacheFailure{"AFolder", std::nullopt, true},
                      CacheFailure{"NotUtf8", "{\"1\": \"\xB0\xB2\xC4\"}", false},
                      CacheFailure{"ByteOrderMark", "\xEF\xBB\xBF{\"1\": \"安妮\"}", false},
                      CacheFailure{"Empty", "", false}, CacheFailure{"NotJson", R"({"1": "安妮",)", false},
                      CacheFailure{"TrailingText", R"({"1": "安妮"} x)", false},
                      CacheFailure{"AnArray", R"(["安妮"])", false},
                      CacheFailure{"AText", R"("安妮")", false}, CacheFailure{"NoMembers", "{}", false},
                      CacheFailure{"KeyWithLetters", R"({"1": "安妮", "12a": "x"})", false},
                      CacheFailure{"EmptyKey", R"({"": "x"})", false},
                      CacheFailure{"KeyWithSpace", R"({" 1": "x"})", false},
                      CacheFailure{"KeyWithPlus", R"({"+1": "x"})", false},
                      CacheFailure{"KeyWithFraction", R"({"1.0": "x"})", false},
                      CacheFailure{"KeyPastInt64", R"({"9223372036854775808": "x"})", false},
                      CacheFailure{"NumberValue", R"({"1": "安妮", "2": 2})", false},
                      CacheFailure{"NullValue", R"({"1": null})", false},
                      CacheFailure{"ObjectValue", R"({"1": {"name": "安妮"}})", false}),
    kestrova::testing::CaseName());

// Leading zeros do not mean octal: "0012" is 12, not 10. Negative ids are accepted here although
// the client's summary drops them, and the largest int64 still fits.
TEST_F(ChampionNamesTest, CacheKeysAreDecimalWithAnOptionalMinus) {
    dir.write("app/champion_names.json", R"({"0012": "十二", "-5": "负五", "9223372036854775807": "最大"})");
    ASSERT_TRUE(NameMapperAccess::load_cache(mapper));
    EXPECT_EQ(entries(),
              (Entries{{12, "十二"}, {-5, "负五"}, {std::numeric_limits<std::int64_t>::max(), "最大"}}));
}

// Compares bytes because the layout itself is fixed: a two-space indent, one entry per line, the
// platform's line end and none after the closing brace. Quotes, backslashes and control characters
// are escaped, the tab in its short form, while the slash, Chinese text and emoji stand as they
// are.
TEST_F(ChampionNamesTest, SavedCacheHasTheExactLayoutAndReadsBackInOrder) {
    client.reply(kSummaryPath, {200, R"([
        {"id": 266, "name": "亚托克斯"},
        {"id": 1, "name": "say \"hi\" C:\\ \u0001\t/"},
        {"id": 103, "name": "表情😀"}])"});
    ASSERT_TRUE(NameMapperAccess::fetch_local(mapper, connector));
    NameMapperAccess::save_cache(mapper);

    const std::string le = kLineEnd;
    const std::string expected = "{" + le +                                       //
                                 "  \"266\": \"亚托克斯\"," + le +                //
                                 R"(  "1": "say \"hi\" C:\\ \u0001\t/",)" + le +  //
                                 "  \"103\": \"表情😀\"" + le +                    //
                                 "}";
    EXPECT_EQ(read_file(cache_file), expected);

    ChampionNameMapper reader(cache_file);
    ASSERT_TRUE(NameMapperAccess::load_cache(reader));
    EXPECT_EQ(reader.name_map()->entries(), entries());
}

// Saving before names are loaded must neither create a file nor replace a good one. An empty map
// written out would be an object without members, which the next start refuses as a cache.
TEST_F(ChampionNamesTest, AnEmptyMapIsNeverWritten) {
    NameMapperAccess::save_cache(mapper);
    EXPECT_FALSE(fs::exists(cache_file));

    dir.write("app/champion_names.json", kCacheContent);
    NameMapperAccess::save_cache(mapper);
    EXPECT_EQ(read_file(cache_file), kCacheContent);
}

struct SaveFailure {
    const char* name;
    const char* cache;                          // the cache file, relative to the test folder
    std::function<void(const TempDir&)> block;  // what stands in the way
};

class ChampionNamesSaveFailure : public ChampionNamesTest,
                                 public ::testing::WithParamInterface<SaveFailure> {};

// The names came from the client, so load() still answers true when they cannot be saved. A failed
// save costs only the cache, not the names in memory.
TEST_P(ChampionNamesSaveFailure, IsIgnoredAndWritesNothing) {
    const SaveFailure& c = GetParam();
    c.block(dir);
    serve_client();
    // Taken after the obstacle is in place, so the comparison covers three things: the obstacle is
    // unchanged, no folder was made and no temporary file is left.
    const auto before = snapshot(dir.path());

    // A mapper of its own, since the fixture's cache path is fixed and these rows need others.
    ChampionNameMapper blocked(dir / c.cache, options());
    EXPECT_TRUE(blocked.load(connector.endpoint()));
    EXPECT_EQ(blocked.name_map()->entries(), kClientEntries);
    EXPECT_EQ(snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChampionNamesSaveFailure,
    ::testing::Values(SaveFailure{"FileWhereTheFolderGoes", "blocked/champion_names.json",
                                  [](const TempDir& d) { d.write("blocked", "not a folder"); }},
                      SaveFailure{"FileWhereAParentGoes", "blocked/deeper/champion_names.json",
                                  [](const TempDir& d) { d.write("blocked", "not a folder"); }},
                      SaveFailure{
                          "FolderWhereTheFileGoes", "app/champion_names.json",
                          [](const TempDir& d) { d.write("app/champion_names.json/inside", "kept"); }}),
    kestrova::testing::CaseName());

#ifndef _WIN32
// Lowers the largest file this process may write, so that a write fails once it passes `limit` bytes
// (EFBIG instead of the default SIGXFSZ); restores both at the end of the scope.
class FileSizeLimit {
  public:
    // The signal is ignored before the limit is lowered, because by default it ends the process.
    // The limit holds for the whole process, not just the cache file, so the scope should contain
    // nothing else that writes files.
    explicit FileSizeLimit(rlim_t limit) {
        _old_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &_old);
        rlimit lowered = _old;
        // Only the soft limit changes. A process without privileges may raise that again up to its
        // hard limit, but could not restore a hard limit it had lowered.
        lowered.rlim_cur = limit;
        _ok = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    // Undone in reverse: the limit goes back first, so the default handler is never in force while
    // writes are still limited.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &_old);
        std::signal(SIGXFSZ, _old_handler);
    }
    // Has to be checked before the save: if the limit was not set, the write would simply succeed
    // and the test would blame the mapper.
    bool ok() const { return _ok; }

  private:
    rlimit _old{};
    void (*_old_handler)(int) = SIG_DFL;
    bool _ok = false;
};

class ChampionNamesInterruptedWrite : public ChampionNamesTest,
                                      public ::testing::WithParamInterface<rlim_t> {};

// The names are fetched before the limit applies, so inside the scope only the save can fail. A
// save that wrote straight over the old file would lose it here, since the new content cannot be
// completed.
TEST_P(ChampionNamesInterruptedWrite, LeavesThePreviousCacheWhole) {
    dir.write("app/champion_names.json", kCacheContent);
    serve_client();
    ASSERT_TRUE(NameMapperAccess::fetch_local(mapper, connector));
    const auto before = snapshot(dir.path());
    {
        FileSizeLimit limit(GetParam());
        ASSERT_TRUE(limit.ok());
        NameMapperAccess::save_cache(mapper);
    }
    // The old file is whole and no partial new file is left beside it.
    EXPECT_EQ(snapshot(dir.path()), before);

    // Without the limit the same save goes through: the limit alone stopped it.
    NameMapperAccess::save_cache(mapper);
    ChampionNameMapper reader(cache_file);
    ASSERT_TRUE(NameMapperAccess::load_cache(reader));
    EXPECT_EQ(reader.name_map()->entries(), kClientEntries);
}

// With 0 not one byte can be written. With 20 the write stops inside the first name: the brace,
// line end, indent, key and opening quote take 12 bytes, and the name takes another 12 in UTF-8,
// so the cut falls in its third character.
INSTANTIATE_TEST_SUITE_P(Limits, ChampionNamesInterruptedWrite, ::testing::Values(rlim_t{0}, rlim_t{20}),
                         [](const auto& test) {
                             // The parameter is a plain number without a name member, so the names
                             // are given here. A second nonzero limit would also be called
                             // PartWay, and GoogleTest does not accept duplicate names: another
                             // value needs a name of its own.
                             return test.param == 0 ? std::string("AtTheFirstByte") : std::string("PartWay");
                         });
#endif

// ---- Data Dragon ----

TEST_F(ChampionNamesTest, DataDragonGivesNamesInItsOrder) {
    serve_dragon();
    ASSERT_TRUE(NameMapperAccess::fetch_datadragon(mapper));
    EXPECT_EQ(entries(), kDragonEntries);
    // Exactly two requests in this order: the list of versions, then the champions of its first
    // entry. The later versions are not tried.
    EXPECT_EQ(dragon.targets(), (std::vector<std::string>{kVersionsPath, champions_path("14.1.1")}));
}

// Data Dragon is on the internet: a proxy that the user's environment names is used, as a browser would.
// The names from the client never go through it.
TEST_F(ChampionNamesTest, DataDragonGoesThroughTheUsersProxyAndTheClientNever) {
    testing::RecordingProxy proxy;
    const testing::ProxyEnvironment environment(proxy.url());
    serve_client();
    serve_dragon();
    EXPECT_TRUE(NameMapperAccess::fetch_local(mapper, connector));
    EXPECT_FALSE(NameMapperAccess::fetch_datadragon(mapper));  // the stand-in proxy connects nowhere
    // One tunnel request, for Data Dragon's port only. The client's request appears in its own
    // list instead, and the check between them shows that a failing proxy does not lead to a
    // direct connection.
    EXPECT_EQ(proxy.requests(),
              std::vector<std::string>{"CONNECT 127.0.0.1:" + std::to_string(dragon.port())});
    EXPECT_TRUE(dragon.targets().empty());
    EXPECT_EQ(client.targets(), std::vector<std::string>{kSummaryPath});
}

struct DragonFailure {
    const char* name;
    Reply versions;
    Reply champions;
    // False by default, so the rows below can leave it out.
    bool no_exchange = false;
};

class ChampionNamesDragonFailure : public ChampionNamesTest,
                                   public ::testing::WithParamInterface<DragonFailure> {};

// With no client and no cache file, load() has only Data Dragon left, so its failure becomes the
// answer of load(). Nothing may be saved either, or the next start would find a cache without
// usable names.
TEST_P(ChampionNamesDragonFailure, LoadAnswersFalseWithNoNames) {
    const DragonFailure& c = GetParam();
    dragon.reply(kVersionsPath, c.versions);
    dragon.reply(champions_path("14.1.1"), c.champions);
    if (c.no_exchange) {
        dragon.stop();
    }
    EXPECT_FALSE(mapper.load(std::nullopt));
    EXPECT_TRUE(mapper.name_map()->empty());
    EXPECT_FALSE(fs::exists(cache_file));
}

constexpr const char* kVersions = R"(["14.1.1"])";

// Builds a row whose versions reply is good, so the refusal can only come from the champions. The
// second argument is raw JSON put in as the value of "data": "{}" gives {"type": "champion",
// "data": {}}.
DragonFailure champions_fail(const char* name, const char* data_member) {
    return {
        name, {200, kVersions}, {200, std::string(R"({"type": "champion", "data": )") + data_member + "}"}};
}

// Error statuses again come with good bodies, so the status alone must refuse them.
// FirstVersionNotText has a usable second version that must not be taken instead, and
// OneBadAmongGood shows that a single bad champion refuses all of them.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChampionNamesDragonFailure,
    ::testing::Values(
        DragonFailure{"NoExchange", {200, kVersions}, {200, kDragonChampions}, true},
        DragonFailure{"VersionsNotFound", {404, kVersions}, {200, kDragonChampions}},
        DragonFailure{"VersionsServerError", {503, kVersions}, {200, kDragonChampions}},
        DragonFailure{"VersionsNotJson", {200, "<html>"}, {200, kDragonChampions}},
        DragonFailure{"VersionsNotAnArray", {200, R"({"latest": "14.1.1"})"}, {200, kDragonChampions}},
        DragonFailure{"VersionsEmpty", {200, "[]"}, {200, kDragonChampions}},
        DragonFailure{"FirstVersionNotText", {200, R"([14, "14.1.1"])"}, {200, kDragonChampions}},
        DragonFailure{"ChampionsNotFound", {200, kVersions}, {404, kDragonChampions}},
        DragonFailure{"ChampionsServerError", {200, kVersions}, {500, kDragonChampions}},
        DragonFailure{"ChampionsNotJson", {200, kVersions}, {200, "<html>"}},
        DragonFailure{"ChampionsNotAnObject", {200, kVersions}, {200, "[]"}},
        DragonFailure{"NoDataMember", {200, kVersions}, {200, R"({"type": "champion"})"}},
        champions_fail("DataNotAnObject", R"([{"key": "1", "name": "安妮"}])"),
        champions_fail("NoChampions", "{}"), champions_fail("ChampionNotAnObject", R"({"Annie": "安妮"})"),
        champions_fail("NoKey", R"({"Annie": {"name": "安妮"}})"),
        champions_fail("NoName", R"({"Annie": {"key": "1"}})"),
        champions_fail("KeyANumber", R"({"Annie": {"key": 1, "name": "安妮"}})"),
        champions_fail("KeyNotAnInteger", R"({"Annie": {"key": "1a", "name": "安妮"}})"),
        champions_fail("KeyEmpty", R"({"Annie": {"key": "", "name": "安妮"}})"),
        champions_fail("NameNotText", R"({"Annie": {"key": "1", "name": 1}})"),
        champions_fail("OneBadAmongGood",
                       R"({"Annie": {"key": "1", "name": "安妮"}, "Bad": {"key": "x", "name": "坏"}})")),
    kestrova::testing::CaseName());

struct TrustCase {
    const char* name;
    // A function rather than an identity, so the certificate is made when the case runs and not
    // while the table is built.
    const tls::Identity& (*server_identity)();
    bool extra_ca;
    bool trusted;
};

class ChampionNamesTrust : public ChampionNamesTest, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(ChampionNamesTrust, DataDragonNeedsACertificateTheMapperTrusts) {
    const TrustCase& c = GetParam();
    // Only the untrusted rows without an extra CA are skipped. SelfSignedWithTheTestCa still runs
    // under wine, so a refusal is checked there too.
    if (!c.trusted && !c.extra_ca && running_under_wine()) {
        GTEST_SKIP() << "wine's Schannel takes any server certificate when it checks against the system's "
                        "store; Windows refuses these";
    }
    StandIn server(c.server_identity());
    server.reply(kVersionsPath, {200, kVersions});
    server.reply(champions_path("14.1.1"), {200, kDragonChampions});
    DataDragon settings{server.base_url(), std::nullopt};
    if (c.extra_ca) {
        settings.extra_ca_file = ca_file;
    }
    ChampionNameMapper checked(cache_file, settings);

    EXPECT_EQ(NameMapperAccess::fetch_datadragon(checked), c.trusted);
    EXPECT_EQ(checked.name_map()->entries(), c.trusted ? kDragonEntries : Entries{});
    // An untrusted peer never receives a request.
    EXPECT_EQ(server.targets().empty(), !c.trusted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChampionNamesTrust,
    ::testing::Values(TrustCase{"SelfSignedNoExtraCa", &self_signed, false, false},
                      TrustCase{"SelfSignedWithTheTestCa", &self_signed, true, false},
                      TrustCase{"SignedButTheCaNotGiven", &signed_by_authority, false, false},
                      TrustCase{"SignedWithTheTestCa", &signed_by_authority, true, true}),
    kestrova::testing::CaseName());

struct VersionCase {
    const char* name;
    std::string version;
    std::optional<std::string> segment;  // how it goes into the path; absent: refused
};

class ChampionNamesVersion : public ChampionNamesTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(ChampionNamesVersion, StaysOnePathSegment) {
    const VersionCase& c = GetParam();
    // The good second version shows that a refused first one ends the attempt: in those rows the
    // version list is the only request.
    dragon.reply(kVersionsPath, {200, json::array({c.version, "14.1.1"}).dump()});
    if (c.segment) {
        dragon.reply(champions_path(*c.segment), {200, kDragonChampions});
    }
    EXPECT_EQ(NameMapperAccess::fetch_datadragon(mapper), c.segment.has_value());
    std::vector<std::string> expected = {kVersionsPath};
    if (c.segment) {
        expected.push_back(champions_path(*c.segment));
    }
    EXPECT_EQ(dragon.targets(), expected);
}

// The version comes from a server's reply, so its characters must not reshape the path:
// "1/../../evil" becomes the single segment 1%2F..%2F..%2Fevil. An existing percent sign is
// encoded as well, making 100%2F into 100%252F. "." and ".." consist of characters that need no
// encoding and would still act as path steps, and an empty version leaves no segment, so these
// three are refused.
INSTANTIATE_TEST_SUITE_P(Cases, ChampionNamesVersion,
                         ::testing::Values(VersionCase{"Unreserved", "a~b_c-d.1", "a~b_c-d.1"},
                                           VersionCase{"Slashes", "1/../../evil", "1%2F..%2F..%2Fevil"},
                                           VersionCase{"Query", "1?x=y", "1%3Fx%3Dy"},
                                           VersionCase{"Fragment", "1#top", "1%23top"},
                                           VersionCase{"At", "user@evil.example", "user%40evil.example"},
                                           VersionCase{"Percent", "100%2F", "100%252F"},
                                           VersionCase{"Space", "14.1 b", "14.1%20b"},
                                           VersionCase{"Chinese", "版本", "%E7%89%88%E6%9C%AC"},
                                           VersionCase{"DotDot", "..", std::nullopt},
                                           VersionCase{"Dot", ".", std::nullopt},
                                           VersionCase{"Empty", "", std::nullopt}),
                         kestrova::testing::CaseName());

// ---- lookups ----

TEST_F(ChampionNamesTest, GetNameFallsBackToTheId) {
    // Before a load the map is empty and a lookup still gives a text that can be shown, built from
    // the id. Afterwards the same form remains for ids that no source named, such as 999.
    EXPECT_EQ(mapper.name(1), "英雄#1");
    serve_client();
    ASSERT_TRUE(mapper.load(connector.endpoint()));
    EXPECT_EQ(mapper.name(1), "安妮");
    EXPECT_EQ(mapper.name(999), "英雄#999");
}

TEST_F(ChampionNamesTest, LookupsDuringLoadsSeeOneWholeMap) {
    // All names within one map are the same, and the size tells which map it is: two entries mean
    // 甲, four mean 乙. A mixture of the two would show as a name that does not fit the size.
    const std::string small = R"({"1": "甲", "2": "甲"})";
    const std::string large = R"({"1": "乙", "2": "乙", "3": "乙", "4": "乙"})";
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            // Holds one map for the whole loop while the other thread may put a new one in place.
            // Before the first load it is empty, so the loop has nothing to check and counts
            // nothing.
            const auto map = mapper.name_map();
            const std::string expected = map->size() == 2 ? "甲" : "乙";
            for (const auto& [id, name] : map->entries()) {
                torn += name != expected ? 1 : 0;
            }
            // This lookup uses whatever map is current at that moment, not the one held above, so
            // any of three answers is right: the fallback before the first load, or the name from
            // either file.
            const std::string one = mapper.name(1);
            torn += one != "英雄#1" && one != "甲" && one != "乙" ? 1 : 0;
        }
    });
    for (int i = 0; i < 200; ++i) {
        // The file is written and read by this one thread in turn, so it is never read
        // half-written; only the map is shared with the reader. Even rounds load the small map and
        // odd rounds the large one.
        dir.write("app/champion_names.json", i % 2 == 0 ? small : large);
        EXPECT_TRUE(NameMapperAccess::load_cache(mapper));  // no ASSERT: the reader must be joined
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

// ---- the default cache path ----

struct DefaultPathCase {
    const char* name;
    const char* local_app_data;  // nullptr: unset
    const char* expected;
};

// Built without the fixture above, since only paths are compared and no server or folder is
// needed.
class ChampionNamesDefaultPath : public ::testing::TestWithParam<DefaultPathCase> {};

// Where the platform keeps the user's home folder.
#ifdef _WIN32
constexpr const char* kHomeVariable = "USERPROFILE";
#else
constexpr const char* kHomeVariable = "HOME";
#endif

TEST_P(ChampionNamesDefaultPath, FollowsLocalAppDataElseHome) {
    const DefaultPathCase& c = GetParam();
    // Both variables are set for the scope of the test, so the result does not depend on the
    // machine. Home is present in all rows, which shows that LOCALAPPDATA is preferred when it has
    // a value.
    ScopedEnv local("LOCALAPPDATA", c.local_app_data);
    ScopedEnv home(kHomeVariable, "/home/player");
    EXPECT_EQ(NameMapperAccess::default_cache_file(), fs::path(c.expected));
    EXPECT_EQ(ChampionNameMapper().cache_file(), fs::path(c.expected));
    // An empty path means the default, just like no argument, whereas a given path is used
    // unchanged.
    EXPECT_EQ(ChampionNameMapper(fs::path()).cache_file(), fs::path(c.expected));
    EXPECT_EQ(ChampionNameMapper(fs::path("/x/names.json")).cache_file(), fs::path("/x/names.json"));
}

// An empty LOCALAPPDATA counts as unset; taken literally it would lead to a path without a base
// folder. The subfolder differs too: Kestrova under LOCALAPPDATA, but .kestrova in the home
// folder.
INSTANTIATE_TEST_SUITE_P(Cases, ChampionNamesDefaultPath,
                         ::testing::Values(DefaultPathCase{"LocalAppDataSet", "/data/local",
                                                           "/data/local/Kestrova/champion_names.json"},
                                           DefaultPathCase{"LocalAppDataEmpty", "",
                                                           "/home/player/.kestrova/champion_names.json"},
                                           DefaultPathCase{"LocalAppDataUnset", nullptr,
                                                           "/home/player/.kestrova/champion_names.json"}),
                         kestrova::testing::CaseName());

}  // namespace
}  // namespace kestrova
