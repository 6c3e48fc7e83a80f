// The seeded chaos soak: champion selects back to back beside the simulated client, each with a fault
// drawn from a seeded generator, a ready check before it and clicks at random times, as a player would
// make them. The rules are checked against what the client saw (its request log) and did (its history),
// never against the monitor's own account or clock.
#include "chaos_soak.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lcu/champion_names.h"
#include "lcu/connector.h"
#include "monitor/champ_select_monitor.h"
#include "monitor_reports.h"
#include "no_processes.h"
#include "process_stats.h"
#include "sim_process.h"
#include "temp_dir.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using SoakClock = std::chrono::steady_clock;
using Moment = SoakClock::time_point;
using sim::harness::ControlClient;

constexpr const char* kSessionPath = "/lol-champ-select/v1/session";
constexpr const char* kAcceptPath = "/lol-matchmaking/v1/ready-check/accept";
constexpr const char* kSwapPrefix = "/lol-champ-select/v1/session/bench/swap/";
// The client's own pause between two swaps, which no request may run into.
constexpr auto kSwapCooldown = 5000ms;
// From a swap the player makes in the client's own window to their next click in Kestrova's.
constexpr auto kWindowChange = 1s;
// A click must have ended by then.
constexpr auto kClickLimit = 10s;
// Threads and resident memory are compared from this champion select on: the first ones load the names
// and fill the allocator's arenas.
constexpr int kSteadyFrom = 10;
// How far threads and resident memory may rise from the tenth champion select to the last. The threads
// that write the picture cache are short-lived and may be caught running: two. The monitor fetches each
// champion's picture once a run and remembers which it fetched; of the table's 168 champions many are
// first seen after the tenth select, so that record still grows, by kilobytes; with the allocator's
// slack, 4 MB. A connection, stream or session leaked per select (tens of kilobytes each, 190 times)
// goes well past it.
constexpr long kThreadTolerance = 2;
constexpr long kResidentToleranceKb = 4096;

Moment from_us(long long us) {
    return Moment(std::chrono::microseconds(us));
}

double seconds(SoakClock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// ---- the monitor ---------------------------------------------------------------------------------
// Every use of the monitor's API is here, so that the rework of that API touches nothing else: its
// reports as lines, a click on a champion by id, the auto-accept switch, and stop.
class MonitorSeat {
  public:
    struct Shown {
        int id = 0;
        std::string name;
    };

    MonitorSeat(const std::filesystem::path& cache) {
        DataDragon offline;
        offline.base_url = "https://127.0.0.1:9";
        _monitor = std::make_shared<ChampSelectMonitor>(
            std::make_shared<LCUConnector>(testing::no_processes()),
            std::make_shared<ChampionNameMapper>(cache / "names.json", offline), _reports.sink());
        _monitor->start();
    }
    ~MonitorSeat() { _monitor->stop(); }

    // Report lines since the last call ("state SWAPPED", "log ...", "connection true").
    std::vector<std::string> take_reports() { return _reports.take(); }
    // Clicks the bench row that shows `champion`, as the window last showed it; false when no row shows
    // it or the monitor refuses the click, which it does without a report: outside champion select, with
    // the bench shut, and while a swap is being confirmed.
    bool click(int champion) {
        const StateSnapshot shown = _reports.snapshot();
        const bool on_bench =
            std::any_of(shown.available_champions.begin(), shown.available_champions.end(),
                        [champion](const ChampionEntry& entry) { return entry.id == champion; });
        if (!on_bench || !shown.in_champ_select || !shown.bench_enabled ||
            shown.state == SwapState::kSwapping) {
            return false;
        }
        _monitor->ask_for(champion);
        return true;
    }
    void set_auto_accept(bool on) { _monitor->set_auto_accept(on); }
    // Ends and joins every thread of the monitor.
    void stop() { _monitor->stop(); }

    // What the window shows: the bench, the champion a click waits for, whether champion select is on.
    std::vector<Shown> bench() {
        std::vector<Shown> rows;
        for (const ChampionEntry& entry : _reports.snapshot().available_champions) {
            rows.push_back({static_cast<int>(entry.id), entry.name});
        }
        return rows;
    }
    std::optional<int> waiting_for() {
        const StateSnapshot shown = _reports.snapshot();
        return shown.pending_target ? std::optional(static_cast<int>(shown.pending_target->id))
                                    : std::nullopt;
    }
    bool in_champ_select() { return _reports.snapshot().in_champ_select; }

  private:
    testing::MonitorReports _reports;
    std::shared_ptr<ChampSelectMonitor> _monitor;
};

// ---- the faults ---------------------------------------------------------------------------------

enum class Fault {
    kSessionHang,
    kSessionError,
    kNewToken,
    kStreamRefused,
    kStreamDropped,
    kStreamDelayed,
    kSwapRefused,
    kSwapApplied500,
    kSwapTakenFirst,
    kSwapByHand,
    kReadyCheckDeclined,
    kNewPort,
};
constexpr Fault kFaults[] = {
    Fault::kSessionHang,    Fault::kSessionError,  Fault::kNewToken,           Fault::kStreamRefused,
    Fault::kStreamDropped,  Fault::kStreamDelayed, Fault::kSwapRefused,        Fault::kSwapApplied500,
    Fault::kSwapTakenFirst, Fault::kSwapByHand,    Fault::kReadyCheckDeclined, Fault::kNewPort,
};

const char* fault_name(Fault fault) {
    switch (fault) {
        case Fault::kSessionHang:
            return "session-hang";
        case Fault::kSessionError:
            return "session-5xx";
        case Fault::kNewToken:
            return "new-token";
        case Fault::kStreamRefused:
            return "stream-refused";
        case Fault::kStreamDropped:
            return "stream-dropped";
        case Fault::kStreamDelayed:
            return "stream-delayed";
        case Fault::kSwapRefused:
            return "swap-refused";
        case Fault::kSwapApplied500:
            return "swap-applied-500";
        case Fault::kSwapTakenFirst:
            return "swap-taken-first";
        case Fault::kSwapByHand:
            return "swap-by-hand";
        case Fault::kReadyCheckDeclined:
            return "ready-check-declined";
        case Fault::kNewPort:
            return "new-port";
    }
    return "?";
}

// ---- the run --------------------------------------------------------------------------------------

struct Click {
    int select = 0;
    Moment at;
    int champion = 0;
    std::string name;
    std::optional<Moment> ended;
    std::string how;  // swapped, refused, cancelled, given up, replaced (by the player's next click)
};

struct Broken {
    int select = 0;
    std::string rule;
    std::string evidence;
};

class ChaosSoak {
  public:
    ChaosSoak(int selects, std::uint32_t seed) : _selects(selects), _seed(seed), _random(seed) {}
    int run();

  private:
    ControlClient& control() { return _sim->control(); }
    // Seconds since the run began, for evidence a reader can place.
    double at(Moment moment) const { return seconds(moment - _begin); }
    double at_us(long long us) const { return at(from_us(us)); }
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(_random); }
    SoakClock::duration uniform_ms(int low, int high) {
        return std::chrono::milliseconds(uniform(low, high));
    }

    // Reads the monitor's reports, and ends the click that waits when one says so.
    void pump();
    void settle(Moment until);
    template <typename Condition>
    bool wait_for(Condition condition, SoakClock::duration limit);
    void break_rule(int select, std::string rule, std::string evidence);

    // A champion select with five champions on the bench and the user holding a sixth.
    void enter_champ_select();
    void play_select(int select);
    void open_ready_check(int select, Fault fault);
    void click_something(int select);
    void apply_fault(int select, Fault fault, Moment end);
    void swap_by_hand(Moment end);
    void collect_and_check(int select);
    void stop_and_check();

    std::vector<int> sim_bench(int* my_champion = nullptr);

    const int _selects;
    const std::uint32_t _seed;
    std::mt19937 _random;
    Moment _begin;
    std::unique_ptr<sim::harness::LocalAppData> _app_data;
    std::unique_ptr<testing::TempDir> _cache;
    std::unique_ptr<sim::harness::SimProcess> _sim;
    std::unique_ptr<MonitorSeat> _seat;
    std::vector<int> _pool;

    bool _connected = false;
    std::vector<Click> _clicks;
    std::optional<size_t> _waiting;  // index in _clicks
    Moment _clicks_from;             // no click before this
    std::optional<long long> _last_swap_us;
    std::string _last_swap_text;
    std::map<std::string, int> _drawn;
    std::string _fault;  // this champion select's
    int _swaps = 0;
    std::map<std::string, int> _swaps_by;
    int _accepts = 0;
    std::vector<Broken> _broken;
};

void ChaosSoak::pump() {
    const Moment now = SoakClock::now();
    for (const std::string& line : _seat->take_reports()) {
        if (line == "connection true") {
            _connected = true;
        } else if (line == "connection false" || line == "connection unreadable") {
            _connected = false;
        }
        if (!_waiting) {
            continue;
        }
        Click& click = _clicks[*_waiting];
        const std::string& name = click.name;
        std::string how;
        if (line == "log 已交换: " + name) {
            how = "swapped";
        } else if (line.starts_with("log " + name + " 被队友换走") ||
                   line == "log 交换验证超时: " + name + "，已取消") {
            how = "given up";
        } else if (line == "log 已取消: " + name || line == "state IDLE") {
            how = "cancelled";
        }
        if (!how.empty()) {
            click.ended = now;
            click.how = how;
            _waiting.reset();
        }
    }
}

void ChaosSoak::settle(Moment until) {
    while (SoakClock::now() < until) {
        pump();
        std::this_thread::sleep_for(5ms);
    }
    pump();
}

template <typename Condition>
bool ChaosSoak::wait_for(Condition condition, SoakClock::duration limit) {
    const Moment deadline = SoakClock::now() + limit;
    while (true) {
        pump();
        if (condition()) {
            return true;
        }
        if (SoakClock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
}

void ChaosSoak::break_rule(int select, std::string rule, std::string evidence) {
    std::printf("chaos: RULE BROKEN (seed %u, select %d, fault %s): %s: %s\n", _seed, select, _fault.c_str(),
                rule.c_str(), evidence.c_str());
    _broken.push_back({select, std::move(rule), std::move(evidence)});
}

std::vector<int> ChaosSoak::sim_bench(int* my_champion) {
    const Json session = control().state()["session"];
    std::vector<int> bench;
    if (!session.is_object()) {
        return bench;
    }
    for (const Json& entry : session["benchChampions"]) {
        bench.push_back(entry["championId"]);
    }
    if (my_champion != nullptr) {
        *my_champion = 0;
        for (const Json& member : session["myTeam"]) {
            if (member["cellId"] == session["localPlayerCellId"]) {
                *my_champion = member["championId"];
            }
        }
    }
    return bench;
}

void ChaosSoak::open_ready_check(int select, Fault fault) {
    if (fault == Fault::kReadyCheckDeclined) {
        // Declined as it appeared; the monitor has a look at it (its ready-check rhythm is 1 s, the
        // stream tells it at once) before the next one opens.
        control().post("/phase", {{"phase", "ready-check"}, {"player", "decline"}});
        settle(SoakClock::now() + 1500ms);
        // As the client does, the declined ready check ends in matchmaking before the next one opens.
        control().set_phase("idle");
        settle(SoakClock::now() + 1500ms);
    }
    control().set_phase("ready-check");
    if (!wait_for([&] { return control().state()["ready_check"].value("playerResponse", "") == "Accepted"; },
                  15s)) {
        break_rule(select, "auto-accept",
                   "the ready check opened at " + std::to_string(at(SoakClock::now() - 15s)) +
                       " s was never accepted");
    }
}

void ChaosSoak::click_something(int select) {
    int mine = 0;
    const std::vector<int> on_bench = sim_bench(&mine);
    const std::optional<int> waiting = _seat->waiting_for();
    std::vector<MonitorSeat::Shown> candidates;
    for (const MonitorSeat::Shown& row : _seat->bench()) {
        // A row the player can see, for a champion the bench holds now; not the one a click already
        // waits for, which the monitor may be swapping in at this moment.
        if (std::find(on_bench.begin(), on_bench.end(), row.id) != on_bench.end() && row.id != mine &&
            row.id != waiting) {
            candidates.push_back(row);
        }
    }
    if (SoakClock::now() < _clicks_from) {
        settle(_clicks_from);
        return click_something(select);  // the bench may have changed meanwhile
    }
    if (candidates.empty()) {
        return;
    }
    const MonitorSeat::Shown chosen =
        candidates[static_cast<size_t>(uniform(0, static_cast<int>(candidates.size()) - 1))];
    pump();
    Click click{select, SoakClock::now(), chosen.id, chosen.name, std::nullopt, ""};
    const bool taken = _seat->click(chosen.id);
    if (!taken) {
        click.ended = click.at;
        click.how = "refused";
        _clicks.push_back(click);
        return;
    }
    if (_waiting) {
        _clicks[*_waiting].ended = click.at;
        _clicks[*_waiting].how = "replaced";
    }
    _clicks.push_back(click);
    _waiting = _clicks.size() - 1;
}

void ChaosSoak::swap_by_hand(Moment end) {
    // The player swaps in the client's own window while Kestrova waits for nothing, and outside the
    // cooldown, which the client would refuse.
    while (SoakClock::now() < end) {
        if (!_waiting) {
            const std::vector<int> bench = sim_bench();
            const Json state = control().state();
            if (!bench.empty() && state["swap_cooldown_left_ms"] == 0) {
                const int champion =
                    bench[static_cast<size_t>(uniform(0, static_cast<int>(bench.size()) - 1))];
                if (control()
                        .send("POST", "/player", Json{{"action", "swap"}, {"champion", champion}}.dump())
                        .status == 200) {
                    // A player who has just swapped in the client's window needs a moment to come to
                    // Kestrova's: no click of theirs comes at the same instant.
                    _clicks_from = SoakClock::now() + kWindowChange;
                    return;
                }
            }
        }
        settle(SoakClock::now() + 50ms);
    }
}

void ChaosSoak::apply_fault(int, Fault fault, Moment end) {
    switch (fault) {
        case Fault::kSessionHang:
            control().post("/faults/hang", {{"ms", uniform(1000, 4000)}, {"path", kSessionPath}});
            break;
        case Fault::kSessionError:
            control().post("/faults/session",
                           {{"kind", "raw"},
                            {"status", std::vector<int>{500, 502, 503}[static_cast<size_t>(uniform(0, 2))]},
                            {"body", {{"message", "the client is busy"}}},
                            {"count", uniform(1, 6)}});
            break;
        case Fault::kNewToken:
            control().post("/token", {{"rewrite_lockfile", true}});
            break;
        case Fault::kStreamRefused:
            // Refused from now on, and the stream that is open cut, so that the monitor asks again.
            control().stream_fault({{"kind", "refuse"}});
            control().stream_fault({{"kind", "drop"}});
            break;
        case Fault::kStreamDropped:
            control().stream_fault({{"kind", "drop"}});
            break;
        case Fault::kStreamDelayed:
            control().stream_fault({{"kind", "delay"}, {"ms", uniform(200, 1500)}});
            break;
        case Fault::kSwapRefused:
            control().post(
                "/faults/swap",
                {{"count", uniform(1, 2)}, {"status", 500}, {"body", {{"message", "swap refused"}}}});
            break;
        case Fault::kSwapApplied500:
            control().post("/faults/swap", {{"status", 500}, {"effect", "now"}});
            break;
        case Fault::kSwapTakenFirst:
            control().post("/faults/swap", {{"effect", "teammate-first"}});
            break;
        case Fault::kSwapByHand:
            swap_by_hand(end);
            break;
        case Fault::kNewPort:
            control().post("/port");
            break;
        case Fault::kReadyCheckDeclined:
            break;  // before the champion select
    }
}

void ChaosSoak::enter_champ_select() {
    std::vector<int> pool = _pool;
    std::shuffle(pool.begin(), pool.end(), _random);
    const std::vector<int> bench(pool.begin(), pool.begin() + 5);
    control().post("/phase",
                   {{"phase", "champ-select"},
                    {"champ_select", {{"champion", pool[5]}, {"bench", bench}, {"time_left_ms", 60000}}}});
}

void ChaosSoak::play_select(int select) {
    const Fault fault = kFaults[static_cast<size_t>(uniform(0, static_cast<int>(std::size(kFaults)) - 1))];
    _fault = fault_name(fault);
    ++_drawn[_fault];
    if (!wait_for([&] { return _connected; }, 30s)) {
        break_rule(select, "connection", "the monitor did not connect again within 30 s");
    }
    open_ready_check(select, fault);

    enter_champ_select();
    const Moment start = SoakClock::now();
    const Moment end = start + uniform_ms(6000, 10000);
    wait_for([&] { return !_seat->bench().empty(); }, 5s);

    // What happens when: clicks, teammates who reroll (the bench grows), and the fault.
    enum class Action { kClick, kReroll, kFault };
    std::vector<std::pair<Moment, Action>> plan;
    for (int i = uniform(2, 4); i > 0; --i) {
        plan.emplace_back(start + uniform_ms(300, static_cast<int>((end - start) / 1ms)), Action::kClick);
    }
    for (int i = uniform(0, 2); i > 0; --i) {
        plan.emplace_back(start + uniform_ms(300, static_cast<int>((end - start) / 1ms)), Action::kReroll);
    }
    if (fault != Fault::kReadyCheckDeclined) {
        plan.emplace_back(start + uniform_ms(300, static_cast<int>((end - start) / 1ms * 6 / 10)),
                          Action::kFault);
    }
    std::sort(plan.begin(), plan.end());
    for (const auto& [when, action] : plan) {
        settle(when);
        switch (action) {
            case Action::kClick:
                // A player mostly waits for a click to end before the next; now and then they change
                // their mind while it waits.
                if (!_waiting || uniform(0, 2) == 0) {
                    click_something(select);
                }
                break;
            case Action::kReroll:
                if (sim_bench().size() < 10) {
                    control().send("POST", "/teammate", R"({"action":"reroll"})");
                }
                break;
            case Action::kFault:
                apply_fault(select, fault, end);
                break;
        }
    }
    settle(end);
    // The click that waits is given its time to end before champion select does.
    wait_for([&] { return !_waiting; }, kClickLimit + 2s);
    if (_waiting) {
        _clicks[*_waiting].how = "still waiting";
        _waiting.reset();
    }
    control().post("/faults/clear");
    control().set_phase("idle");
    wait_for([&] { return !_seat->in_champ_select(); }, 10s);
    collect_and_check(select);
}

void ChaosSoak::collect_and_check(int select) {
    const Json history = control().get("/history");
    const Json requests = control().requests();
    if (!requests.empty()) {
        control().send("DELETE", "/requests", Json{{"through", requests.back()["id"]}}.dump());
    }
    control().send("DELETE", "/history");

    // The swaps the client carried out, with the last one of the select before.
    std::vector<std::pair<long long, std::string>> swaps;
    if (_last_swap_us) {
        swaps.emplace_back(*_last_swap_us, _last_swap_text);
    }
    for (const Json& swap : history["swaps"]) {
        swaps.emplace_back(swap["at_us"].get<long long>(), "the swap to " +
                                                               std::to_string(swap["champion"].get<int>()) +
                                                               " by " + swap["by"].get<std::string>());
        ++_swaps;
        ++_swaps_by[swap["by"].get<std::string>()];
    }
    if (!swaps.empty()) {
        _last_swap_us = swaps.back().first;
        _last_swap_text = swaps.back().second;
    }
    const Json& sessions = history["sessions"];
    for (const Json& request : requests) {
        const std::string path = request["path"];
        const long long arrived = request["arrived_us"];
        const std::string what = request["method"].get<std::string>() + " " + path + " (request " +
                                 std::to_string(request["id"].get<long long>()) + ", arrived at " +
                                 std::to_string(at_us(arrived)) + " s, answered " + request["status"].dump() +
                                 ")";
        if (request["method"] != "POST" || !path.starts_with(kSwapPrefix)) {
            continue;
        }
        // No swap request within the cooldown of the last swap the client carried out before it.
        const auto before = std::find_if(swaps.rbegin(), swaps.rend(),
                                         [&](const auto& swap) { return swap.first < arrived; });
        if (before != swaps.rend() && from_us(arrived) - from_us(before->first) < kSwapCooldown) {
            break_rule(select, "cooldown",
                       what + " came " + std::to_string(seconds(from_us(arrived) - from_us(before->first))) +
                           " s after " + before->second + " at " + std::to_string(at_us(before->first)) +
                           " s");
        }
        // Only for a champion the bench holds when the request arrives, and not the user's own.
        const int champion = std::stoi(path.substr(std::string(kSwapPrefix).size()));
        const Json* in_force = nullptr;
        for (const Json& session : sessions) {
            if (session["at_us"].get<long long>() <= arrived) {
                in_force = &session;
            }
        }
        if (in_force == nullptr || (*in_force)["select"].is_null()) {
            break_rule(select, "bench", what + " came outside champion select");
        } else if ((*in_force)["champion"] == champion) {
            break_rule(select, "bench", what + ": the user already holds " + std::to_string(champion));
        } else {
            const auto& bench = (*in_force)["bench"];
            if (std::find(bench.begin(), bench.end(), Json(champion)) == bench.end()) {
                break_rule(select, "bench",
                           what + ": " + std::to_string(champion) + " is not on the bench " + bench.dump() +
                               " (as it was since " + std::to_string(at_us((*in_force)["at_us"])) + " s)");
            }
        }
    }
    // At most one accept per ready check, and none once the player declined it.
    for (const Json& check : history["ready_checks"]) {
        const long long opened = check["opened_us"];
        const long long ended = check["ended_us"].is_null() ? std::numeric_limits<long long>::max()
                                                            : check["ended_us"].get<long long>();
        std::vector<std::string> accepts;
        for (const Json& request : requests) {
            const long long arrived = request["arrived_us"];
            if (request["method"] == "POST" && request["path"] == kAcceptPath && arrived >= opened &&
                arrived < ended) {
                accepts.push_back("request " + std::to_string(request["id"].get<long long>()) + " at " +
                                  std::to_string(at_us(arrived)) + " s (" + request["status"].dump() + ")");
                if (check["response"] == "Declined" && arrived >= check["answered_us"].get<long long>()) {
                    break_rule(select, "declined",
                               "an accept (" + accepts.back() +
                                   ") for the ready check the player declined at " +
                                   std::to_string(at_us(check["answered_us"])) + " s");
                }
            }
        }
        _accepts += static_cast<int>(accepts.size());
        if (accepts.size() > 1) {
            std::string list;
            for (const std::string& accept : accepts) {
                list += (list.empty() ? "" : ", ") + accept;
            }
            break_rule(select, "one accept",
                       std::to_string(accepts.size()) + " accepts for the ready check opened at " +
                           std::to_string(at_us(opened)) + " s: " + list);
        }
    }
    // Every click ended, within its limit.
    for (const Click& click : _clicks) {
        if (click.select != select) {
            continue;
        }
        if (!click.ended || *click.ended - click.at > kClickLimit) {
            break_rule(select, "click ends",
                       "the click on " + std::to_string(click.champion) + " at " +
                           std::to_string(at(click.at)) + " s " +
                           (click.ended ? "ended (" + click.how + ") after " +
                                              std::to_string(seconds(*click.ended - click.at)) + " s"
                                        : "never ended (" + click.how + ")"));
        }
    }
}

void ChaosSoak::stop_and_check() {
    // Stopped in the middle of things: a champion select with a click and a session read that hangs.
    _fault = "session-hang at stop";
    enter_champ_select();
    wait_for([&] { return !_seat->bench().empty(); }, 10s);
    control().post("/faults/hang", {{"ms", 3000}, {"path", kSessionPath}});
    click_something(_selects + 1);
    settle(SoakClock::now() + 300ms);
    _seat->stop();
    const Moment stopped = SoakClock::now();
    if (_waiting) {
        _clicks[*_waiting].how = "stopped";  // stop() ends it: the one click the rules do not time
        _waiting.reset();
    }
    // What was under way when stop() returned has reached the simulator by now, if it ever will.
    settle(stopped + 2s);
    for (const Json& request : control().requests()) {
        const long long arrived = request["arrived_us"];
        if (from_us(arrived) > stopped) {
            break_rule(_selects + 1, "after stop",
                       request["method"].get<std::string>() + " " + request["path"].get<std::string>() +
                           " arrived " + std::to_string(seconds(from_us(arrived) - stopped)) +
                           " s after stop() returned");
        }
    }
    control().post("/faults/clear");
}

int ChaosSoak::run() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("chaos: seed %u, %d champion selects\n", _seed, _selects);
    _app_data = std::make_unique<sim::harness::LocalAppData>();
    _cache = std::make_unique<testing::TempDir>();
    sim::harness::SimLaunch launch;
    launch.lockfile = _app_data->lockfile();
    launch.swap_cooldown_s = std::chrono::duration<double>(kSwapCooldown).count();
    launch.arguments = {"--seed", std::to_string(_seed)};
    _sim = std::make_unique<sim::harness::SimProcess>(launch);
    for (const auto& portrait : control().portraits()) {
        _pool.push_back(portrait.id);
    }
    _begin = SoakClock::now();
    _seat = std::make_unique<MonitorSeat>(_cache->path());
    _seat->set_auto_accept(true);

    size_t threads_steady = 0;
    long resident_steady = 0;
    for (int select = 1; select <= _selects; ++select) {
        play_select(select);
        const size_t threads = testing::thread_count();
        const long resident = testing::resident_kb();
        if (select == kSteadyFrom) {
            threads_steady = threads;
            resident_steady = resident;
        }
        if (select % 10 == 0 || select == _selects) {
            std::printf("chaos: %d selects in %.0f s: %zu threads, %ld kB resident, %d swaps, %zu broken\n",
                        select, at(SoakClock::now()), threads, resident, _swaps, _broken.size());
        }
        if (select == _selects && select >= kSteadyFrom) {
            if (static_cast<long>(threads) - static_cast<long>(threads_steady) > kThreadTolerance) {
                break_rule(select, "flat threads",
                           std::to_string(threads_steady) + " threads at select " +
                               std::to_string(kSteadyFrom) + ", " + std::to_string(threads) + " at the last");
            }
            if (resident - resident_steady > kResidentToleranceKb) {
                break_rule(select, "flat memory",
                           std::to_string(resident_steady) + " kB resident at select " +
                               std::to_string(kSteadyFrom) + ", " + std::to_string(resident) +
                               " kB at the last");
            }
        }
    }
    stop_and_check();

    std::map<std::string, int> endings;
    for (const Click& click : _clicks) {
        ++endings[click.how];
    }
    std::string drawn;
    for (const auto& [name, count] : _drawn) {
        drawn += " " + name + "=" + std::to_string(count);
    }
    std::string ended;
    for (const auto& [how, count] : endings) {
        ended += " " + how + "=" + std::to_string(count);
    }
    std::string swaps;
    for (const auto& [by, count] : _swaps_by) {
        swaps += " " + by + "=" + std::to_string(count);
    }
    std::printf("chaos: faults drawn:%s\n", drawn.c_str());
    std::printf("chaos: swaps carried out by:%s\n", swaps.c_str());
    std::printf("chaos: %zu clicks:%s\n", _clicks.size(), ended.c_str());
    std::printf("chaos: seed %u: %d selects, %d swaps carried out, %d accepts, %zu rules broken, %.0f s\n",
                _seed, _selects, _swaps, _accepts, _broken.size(), at(SoakClock::now()));
    std::map<std::string, int> by_rule;
    for (const Broken& broken : _broken) {
        ++by_rule[broken.rule];
    }
    for (const auto& [rule, count] : by_rule) {
        std::printf("chaos: broken %d time(s): %s (replay with --seed %u)\n", count, rule.c_str(), _seed);
    }
    return _broken.empty() ? 0 : 1;
}

}  // namespace

int run_chaos_soak(int selects, std::uint32_t seed) {
    return ChaosSoak(selects, seed).run();
}

}  // namespace kestrova
