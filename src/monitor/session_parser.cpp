/*
 * Turns a champion-select session into a `SessionRecord`, reading the timer, the team and the
 * bench in turn. Lists and objects go through `container`, which takes absent ones as empty and
 * throws on the wrong kind, while numbers that cannot be read become 0. A throw at any point
 * leaves the caller with no record at all, never a half-filled one.
 */
#include "monitor/session_parser.h"

#include <climits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "lcu/json_values.h"

namespace kestrova {
namespace {

using json = nlohmann::json;
using detail::as_integer;
using detail::is_false_like;
using detail::member;

// The container `key` of `session`: an empty one when absent or false-like, a failure when it is
// something else than the kind expected.
const json& container(const json& session, const char* key, json::value_t kind, const char* what) {
    // Static because the function returns a reference, which must outlive the call; otherwise the
    // reference points into `session`, which has to outlive its use.
    static const json empty_object = json::object();
    static const json empty_array = json::array();
    const json& value = member(session, key);
    if (is_false_like(value)) {
        return kind == json::value_t::object ? empty_object : empty_array;
    }
    if (value.type() != kind) {
        throw std::runtime_error(std::string("选人会话格式错误: \"") + key + "\" 不是" + what);
    }
    return value;
}

int countdown_of(const json& session) {
    const json& timer = container(session, "timer", json::value_t::object, "对象");
    const std::int64_t milliseconds = as_integer(member(timer, "adjustedTimeLeftInPhase")).value_or(0);
    if (milliseconds <= 0) {
        return 0;
    }
    // Rounds down: 1999 ms gives 1 and 999 ms gives 0. The cap on the next line keeps the
    // narrowing to int in range.
    const std::int64_t seconds = milliseconds / 1000;
    return seconds > INT_MAX ? INT_MAX : static_cast<int>(seconds);
}

std::int64_t champion_id_of(const json& entry) {
    return as_integer(member(entry, "championId")).value_or(0);
}

std::int64_t my_champion_of(const json& session) {
    // An absent key gives cell -1, but a key whose value is no integer gives no cell at all, and
    // then no player matches.
    const std::optional<std::int64_t> my_cell =
        session.contains("localPlayerCellId") ? as_integer(session["localPlayerCellId"]) : std::int64_t{-1};
    const json& team = container(session, "myTeam", json::value_t::array, "数组");
    for (const json& player : team) {
        if (!player.is_object()) {
            throw std::runtime_error("选人会话格式错误: \"myTeam\" 的成员不是对象");
        }
        const std::optional<std::int64_t> cell = as_integer(member(player, "cellId"));
        // Both cells must have been read before they are compared. The first match ends the loop,
        // so members after it are not checked for their kind.
        if (my_cell && cell && *cell == *my_cell) {
            return champion_id_of(player);
        }
    }
    return 0;
}

}  // namespace

SessionRecord parse_session(const json& session) {
    SessionRecord record;
    record.countdown = countdown_of(session);
    record.my_champion = my_champion_of(session);
    for (const json& entry : container(session, "benchChampions", json::value_t::array, "数组")) {
        if (!entry.is_object()) {
            throw std::runtime_error("选人会话格式错误: \"benchChampions\" 的成员不是对象");
        }
        const std::int64_t id = champion_id_of(entry);
        // An entry without a readable champion id also comes out as 0 and is skipped, not treated
        // as an error.
        if (id != 0) {
            record.bench.push_back(id);
        }
    }
    record.bench_enabled = !is_false_like(member(session, "benchEnabled"));
    return record;
}

}  // namespace kestrova
