// Champions' pictures: for what the player sees, the picture cache first, then the client's own asset,
// then Data Dragon. They are fetched below everything else the loop does: at most two at a time, only when
// the loop has started what is due, and the disk is read and written off the loop's thread.
#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

#include "lcu/champion_names.h"
#include "lcu/champion_sources.h"
#include "lcu/connector.h"
#include "lcu/portrait_sources.h"
#include "monitor/champ_select_monitor.h"
#include "os/platform.h"

namespace kestrova {
namespace {

bool plausible(const std::string& png) {
    return plausible_portrait(png, Portrait::kMostBytes, Portrait::kMostSide);
}

std::optional<nlohmann::ordered_json> json_of(const HttpReply& reply) {
    if (reply.status != 200) {
        return std::nullopt;
    }
    auto value = nlohmann::ordered_json::parse(reply.body, nullptr, false);
    return value.is_discarded() ? std::nullopt : std::optional(std::move(value));
}

}  // namespace

void ChampSelectMonitor::_start_portraits() {
    while (const std::optional<std::int64_t> champion = _portraits.next()) {
        const std::filesystem::path file = cached_portrait_file(_name_mapper->cache_file(), *champion);
        const bool reading =
            _run_off_loop([self = shared_from_this(), champion = *champion, file, link = _link] {
                std::optional<std::string> png = read_file(file);
                if (png && !plausible(*png)) {
                    png.reset();  // a broken cache file: fetched anew and replaced
                }
                self->_post([monitor = self.get(), champion, png = std::move(png), link]() mutable {
                    if (monitor->_link == link) {
                        monitor->_on_cached_portrait(champion, std::move(png));
                    }
                });
            });
        if (!reading) {
            _on_cached_portrait(*champion, std::nullopt);
        }
    }
}

void ChampSelectMonitor::_on_cached_portrait(std::int64_t champion, std::optional<std::string> png) {
    if (png) {
        _portrait_found(champion, std::move(*png), false);
        return;
    }
    _client_request(HttpMethod::kGet, client_portrait_path(champion),
                    [this, champion](const HttpReply& reply) {
                        if (reply.status == 200 && plausible(reply.body)) {
                            _portrait_found(champion, reply.body, true);
                        } else {
                            _portrait_from_datadragon(champion);
                        }
                    });
}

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
            _datadragon_state = DatadragonImages::kReading;
            // The version the names came from; otherwise Data Dragon's newest.
            if (const std::optional<std::string> version = _name_mapper->datadragon_version()) {
                _load_datadragon_images(*version);
                return;
            }
            _request(HttpMethod::kGet, _name_mapper->datadragon_versions_url(),
                     _name_mapper->datadragon_http_options(), [this](const HttpReply& reply) {
                         const auto versions = json_of(reply);
                         const auto version = versions ? detail::newest_version(*versions) : std::nullopt;
                         if (version) {
                             _load_datadragon_images(*version);
                         } else {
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
    _request(HttpMethod::kGet, _datadragon_image_base + detail::percent_encode_segment(image->second),
             _name_mapper->datadragon_http_options(), [this, champion](const HttpReply& reply) {
                 if (reply.status == 200 && plausible(reply.body)) {
                     _portrait_found(champion, reply.body, true);
                 } else {
                     _portrait_missing(champion);
                 }
             });
}

void ChampSelectMonitor::_load_datadragon_images(const std::string& version) {
    const std::string cdn = _name_mapper->datadragon_cdn_url(version);
    _datadragon_image_base = cdn + "/img/champion/";
    _request(
        HttpMethod::kGet, cdn + "/data/zh_CN/champion.json", _name_mapper->datadragon_http_options(),
        [this](const HttpReply& reply) {
            const auto champions = json_of(reply);
            _on_datadragon_images(champions ? detail::parse_datadragon_images(*champions) : std::nullopt);
        });
}

void ChampSelectMonitor::_on_datadragon_images(std::optional<std::map<std::int64_t, std::string>> images) {
    _datadragon_state = images ? DatadragonImages::kRead : DatadragonImages::kMissing;
    _datadragon_images = images ? std::move(*images) : std::map<std::int64_t, std::string>{};
    for (const std::int64_t champion : std::exchange(_waiting_for_datadragon, {})) {
        _portrait_from_datadragon(champion);
    }
}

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
    if (_datadragon_state == DatadragonImages::kReading) {
        _datadragon_state = DatadragonImages::kUnread;
    }
}

bool ChampSelectMonitor::_run_off_loop(std::function<void()> work) {
    try {
        std::lock_guard lock(_handover);
        std::erase_if(_disk_threads,
                      [](const std::shared_ptr<WorkerThread>& thread) { return thread->finished(); });
        _disk_threads.push_back(std::make_shared<WorkerThread>(std::move(work)));
        return true;
    } catch (const std::exception&) {
        return false;  // no thread to be had
    }
}

}  // namespace kestrova
