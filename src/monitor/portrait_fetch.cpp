// Champions' pictures: for what the player sees, the picture cache first, then the client's own asset,
// then Data Dragon. They are fetched below everything else the loop does: at most two at a time, only when
// the loop has started what is due, and the disk is read and written on the internet loop.
#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

#include "lcu/champion_names.h"
#include "lcu/champion_sources.h"
#include "lcu/connector.h"
#include "lcu/portrait_sources.h"
#include "monitor/champ_select_monitor.h"
#include "monitor/json_reply.h"
#include "os/platform.h"

namespace kestrova {
namespace {

// Bytes from the disk, the client and Data Dragon all pass this one test before `_portrait_found`,
// so nothing is shown or written to the cache that breaks the limits `Portrait` states.
bool plausible(const std::string& png) {
    return plausible_portrait(png, Portrait::kMostBytes, Portrait::kMostSide);
}

}  // namespace

// `next` marks each champion it gives as under way, so the loop ends once two are. With five
// wanted, the first call takes two and the third waits for a `done`. Each champion taken must
// therefore end in `_portrait_found`, `_portrait_missing` or `_forget_portraits`, or its place
// stays occupied.
void ChampSelectMonitor::_start_portraits() {
    while (const std::optional<std::int64_t> champion = _portraits.next()) {
        const std::filesystem::path file = cached_portrait_file(_name_mapper->cache_file(), *champion);
        _run_off_loop([this, champion = *champion, file, link = _link] {
            std::optional<std::string> png = read_file(file);
            if (png && !plausible(*png)) {
                png.reset();  // a broken cache file: fetched anew and replaced
            }
            _post([this, champion, png = std::move(png), link]() mutable {
                // After a lost connection the champion may already have been taken again; acting
                // on the old read would run two fetches for it.
                if (_link == link) {
                    _on_cached_portrait(champion, std::move(png));
                }
            });
        });
    }
}

void ChampSelectMonitor::_on_cached_portrait(std::int64_t champion, std::optional<std::string> png) {
    if (png) {
        _portrait_found(champion, std::move(*png), false);
        return;
    }
    // With no client connected, `_client_request` answers with an error before it returns, and the
    // fetch goes on to Data Dragon within this same call.
    _client_request(HttpMethod::kGet, client_portrait_path(champion),
                    [this, champion](const HttpReply& reply) {
                        if (reply.status == 200 && plausible(reply.body)) {
                            _portrait_found(champion, reply.body, true);
                        } else {
                            _portrait_from_datadragon(champion);
                        }
                    });
}

// The image list is read once for all champions. The first to come here starts the read, those
// that come during it wait, and `_on_datadragon_images` sends each waiting one through here again.
// A list that could not be had stays missing, so later champions end at once.
void ChampSelectMonitor::_portrait_from_datadragon(std::int64_t champion) {
    switch (_datadragon_state) {
        case DatadragonImages::kMissing:
            _portrait_missing(champion);
            return;
        case DatadragonImages::kRead:
            break;
        case DatadragonImages::kReading:
            _waiting_for_datadragon.push_back(champion);
            return;
        case DatadragonImages::kUnread: {
            _waiting_for_datadragon.push_back(champion);
            // Set before anything is requested, so that a second champion joins the queue instead
            // of starting another read.
            _datadragon_state = DatadragonImages::kReading;
            // The version the names came from; otherwise Data Dragon's newest.
            if (const std::optional<std::string> version = _name_mapper->datadragon_version()) {
                _load_datadragon_images(*version);
                return;
            }
            _fetch_online(_name_mapper->datadragon_versions_url(), [this](const HttpReply& reply) {
                const auto versions = json_reply(reply);
                const auto version = versions ? detail::newest_version(*versions) : std::nullopt;
                if (version) {
                    _load_datadragon_images(*version);
                } else {
                    // Passing on the failure releases the waiting champions, which would otherwise
                    // keep their places in the queue.
                    _on_datadragon_images(std::nullopt);
                }
            });
            return;
        }
    }
    const auto image = _datadragon_images.find(champion);
    if (image == _datadragon_images.end()) {
        _portrait_missing(champion);
        return;
    }
    // The file name is encoded as a single path segment, so no character in it can alter the rest
    // of the address.
    _fetch_online(_datadragon_image_base + detail::percent_encode_segment(image->second),
                  [this, champion](const HttpReply& reply) {
                      if (reply.status == 200 && plausible(reply.body)) {
                          _portrait_found(champion, reply.body, true);
                      } else {
                          _portrait_missing(champion);
                      }
                  });
}

void ChampSelectMonitor::_load_datadragon_images(const std::string& version) {
    const std::string cdn = _name_mapper->datadragon_cdn_url(version);
    // Built from the same version as the list, so the file names match the folder. It is used only
    // in `kRead`, which comes after this.
    _datadragon_image_base = cdn + "/img/champion/";
    _fetch_online(cdn + "/data/zh_CN/champion.json", [this](const HttpReply& reply) {
        const auto champions = json_reply(reply);
        _on_datadragon_images(champions ? detail::parse_datadragon_images(*champions) : std::nullopt);
    });
}

void ChampSelectMonitor::_on_datadragon_images(std::optional<std::map<std::int64_t, std::string>> images) {
    _datadragon_state = images ? DatadragonImages::kRead : DatadragonImages::kMissing;
    _datadragon_images = images ? std::move(*images) : std::map<std::int64_t, std::string>{};
    // The state and the map must be set first: still in `kReading`, each champion would just queue
    // itself again.
    for (const std::int64_t champion : std::exchange(_waiting_for_datadragon, {})) {
        _portrait_from_datadragon(champion);
    }
}

// `keep` is false for a picture that came from the cache, which needs no rewriting. The write job
// captures its own copy of `png`, because the event below moves the bytes away.
void ChampSelectMonitor::_portrait_found(std::int64_t champion, std::string png, bool keep) {
    _portraits.done(champion);
    if (keep) {
        // Kept for the next run; a failure to write costs only a fetch then.
        _run_off_loop([file = cached_portrait_file(_name_mapper->cache_file(), champion), png] {
            write_file_atomically(file, png);
        });
    }
    _emit(PortraitArrived{Portrait{champion, std::move(png)}});
}

void ChampSelectMonitor::_portrait_missing(std::int64_t champion) {
    _portraits.done(champion);  // no picture this run, and no line about it
}

void ChampSelectMonitor::_forget_portraits() {
    _portraits.drop_under_way();
    _waiting_for_datadragon.clear();
    // The answer to a read under way is dropped with its connection, so the state must go back or
    // later champions would wait for it forever. A finished list, or a missing one, outlasts the
    // connection.
    if (_datadragon_state == DatadragonImages::kReading) {
        _datadragon_state = DatadragonImages::kUnread;
    }
}

void ChampSelectMonitor::_run_off_loop(std::function<void()> work) {
    _internet.post(std::move(work));
}

}  // namespace kestrova
