#include "monitor/parts/name_load.h"

#include <utility>

#include "lcu/champion_names.h"
#include "lcu/champion_sources.h"
#include "lcu/client_reply.h"
#include "monitor/json_reply.h"

namespace kestrova {
namespace {

constexpr const char* kSummaryPath = "/lol-game-data/assets/v1/champion-summary.json";

}  // namespace

NameLoad::NameLoad(Exchanges& out, ChampionNameMapper& names, InternetLoop& internet,
                   std::function<void(std::function<void()>)> hand_back, std::function<void(bool)> loaded)
    : _out(out),
      _names(names),
      _internet(internet),
      _hand_back(std::move(hand_back)),
      _loaded(std::move(loaded)) {}

void NameLoad::start() {
    _loading = true;
    _out.get(kSummaryPath, [this](const HttpReply& reply) {
        const GetResult summary = to_get_result(reply);
        if (summary.data && _names.load_from_summary(*summary.data)) {
            _done(true);
            return;
        }
        _load_offline();
    });
}

void NameLoad::_load_offline() {
    const HttpOptions options = _names.datadragon().http_options();
    _internet.post([this, options] {
        if (_names.load_cache()) {
            _found(true);
            return;
        }
        _internet.request(
            HttpMethod::kGet, _names.datadragon().versions_url(), options, [this, options](HttpReply reply) {
                const auto versions = json_reply(reply);
                const auto version = versions ? detail::newest_version(*versions) : std::nullopt;
                if (!version) {
                    _found(false);
                    return;
                }
                _internet.request(HttpMethod::kGet,
                                  _names.datadragon().cdn_url(*version) + "/data/zh_CN/champion.json",
                                  options, [this, version = *version](HttpReply champions) {
                                      const auto names = json_reply(champions);
                                      _found(names && _names.take_datadragon(*names, version));
                                  });
            });
    });
}

void NameLoad::_found(bool loaded) {
    _hand_back([this, loaded] {
        if (_loading) {
            _done(loaded);
        }
    });
}

void NameLoad::_done(bool loaded) {
    _loading = false;
    _loaded(loaded);
}

}  // namespace kestrova
