/*
 * Walks a champion through a chain of callbacks, in which a source is asked only after the one
 * before it gave no plausible picture. start_due takes champions from the queue and reads their
 * cache files off the loop; _on_cached goes on to the client, and _from_datadragon to the
 * internet. Every finished chain ends in _found or _missing, and both tell the queue that the
 * champion is done. Champions share one table of Data Dragon image names, and _datadragon_state
 * decides whether a champion reads that table, waits for it or uses it.
 */
#include "monitor/parts/portrait_fetch.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <utility>

#include "lcu/champion_names.h"
#include "lcu/champion_sources.h"
#include "lcu/portrait_sources.h"
#include "monitor/json_reply.h"
#include "os/platform.h"

namespace kestrova {
namespace {

bool plausible(const std::string& png) {
    return plausible_portrait(png, Portrait::kMostBytes, Portrait::kMostSide);
}

}  // namespace

PortraitFetch::PortraitFetch(Exchanges& out, const ChampionNameMapper& names,
                             std::function<void(Portrait)> arrived)
    : _out(out), _names(names), _arrived(std::move(arrived)) {}

std::optional<SteadyTime> PortraitFetch::next_due() const {
    if (!_queue.due()) {
        return std::nullopt;
    }
    return SteadyTime::min();
}

void PortraitFetch::start_due(SteadyTime) {
    while (const std::optional<std::int64_t> champion = _queue.next()) {
        const std::filesystem::path file = cached_portrait_file(_names.cache_file(), *champion);
        // The job itself uses only its copy of the path. The members are touched in the function
        // it returns, not while the disk is read.
        _out.off_loop([this, champion = *champion, file]() -> std::function<void()> {
            std::optional<std::string> png = read_file(file);
            if (png && !plausible(*png)) {
                png.reset();  // a broken cache file: fetched anew and replaced
            }
            return [this, champion, png = std::move(png)]() mutable { _on_cached(champion, std::move(png)); };
        });
    }
}

void PortraitFetch::forget() {
    _queue.drop_under_way();
    _waiting_for_datadragon.clear();
    // A table read cut off here gets no answer any more. Left at kReading, every later champion
    // would join the waiting list and stay there. kRead and kMissing are kept, so a new connection
    // does not read the table again.
    if (_datadragon_state == DatadragonImages::kReading) {
        _datadragon_state = DatadragonImages::kUnread;
    }
}

void PortraitFetch::_on_cached(std::int64_t champion, std::optional<std::string> png) {
    if (png) {
        // The bytes came from the cache file, so they are not written back to it.
        _found(champion, std::move(*png), false);
        return;
    }
    _out.get(client_portrait_path(champion), [this, champion](const HttpReply& reply) {
        if (reply.status == 200 && plausible(reply.body)) {
            _found(champion, reply.body, true);
        } else {
            _from_datadragon(champion);
        }
    });
}

void PortraitFetch::_from_datadragon(std::int64_t champion) {
    // One table read serves all champions that need it. If 11 and 22 both fail at the client, 11
    // finds kUnread and starts the read, 22 finds kReading and only joins the list, and both pass
    // through here again once the table is in.
    switch (_datadragon_state) {
        case DatadragonImages::kMissing:
            _missing(champion);
            return;
        case DatadragonImages::kRead:
            break;
        case DatadragonImages::kReading:
            _waiting_for_datadragon.push_back(champion);
            return;
        case DatadragonImages::kUnread: {
            _waiting_for_datadragon.push_back(champion);
            _datadragon_state = DatadragonImages::kReading;
            // The version the names came from; otherwise Data Dragon's newest.
            if (const std::optional<std::string> version = _names.datadragon_version()) {
                _load_datadragon_images(*version);
                return;
            }
            _out.fetch_online(_names.datadragon().versions_url(), [this](const HttpReply& reply) {
                const auto versions = json_reply(reply);
                const auto version = versions ? detail::newest_version(*versions) : std::nullopt;
                if (version) {
                    _load_datadragon_images(*version);
                } else {
                    // Without a version the state becomes kMissing, which ends the waiting
                    // champions and every later one that gets this far.
                    _on_datadragon_images(std::nullopt);
                }
            });
            return;
        }
    }
    const auto image = _datadragon_images.find(champion);
    if (image == _datadragon_images.end()) {
        _missing(champion);
        return;
    }
    _out.fetch_online(_datadragon_image_base + detail::percent_encode_segment(image->second),
                      [this, champion](const HttpReply& reply) {
                          if (reply.status == 200 && plausible(reply.body)) {
                              _found(champion, reply.body, true);
                          } else {
                              _missing(champion);
                          }
                      });
}

void PortraitFetch::_load_datadragon_images(const std::string& version) {
    const std::string cdn = _names.datadragon().cdn_url(version);
    // Set before the table is asked for, but used only in state kRead, so a failed read leaves it
    // without effect.
    _datadragon_image_base = cdn + "/img/champion/";
    _out.fetch_online(cdn + "/data/zh_CN/champion.json", [this](const HttpReply& reply) {
        const auto champions = json_reply(reply);
        _on_datadragon_images(champions ? detail::parse_datadragon_images(*champions) : std::nullopt);
    });
}

void PortraitFetch::_on_datadragon_images(std::optional<std::map<std::int64_t, std::string>> images) {
    // The state must change before the waiting champions are sent round again: still at kReading,
    // they would just be put back on the list. The exchange below empties the member first, so the
    // loop walks a list of its own.
    _datadragon_state = images ? DatadragonImages::kRead : DatadragonImages::kMissing;
    _datadragon_images = images ? std::move(*images) : std::map<std::int64_t, std::string>{};
    for (const std::int64_t champion : std::exchange(_waiting_for_datadragon, {})) {
        _from_datadragon(champion);
    }
}

void PortraitFetch::_found(std::int64_t champion, std::string png, bool keep) {
    _queue.done(champion);
    // The job takes a copy of the bytes, because the original is moved into the Portrait below.
    if (keep) {
        // Kept for the next run; a failure to write costs only a fetch then.
        _out.off_loop(
            [file = cached_portrait_file(_names.cache_file(), champion), png]() -> std::function<void()> {
                write_file_atomically(file, png);
                return {};
            });
    }
    _arrived(Portrait{champion, std::move(png)});
}

void PortraitFetch::_missing(std::int64_t champion) {
    _queue.done(champion);  // no picture this run, and no line about it
}

}  // namespace kestrova
