#pragma once

#include <functional>
#include <optional>

#include "monitor/internet_loop.h"
#include "monitor/parts/exchanges.h"
#include "monitor/parts/loop_part.h"

namespace kestrova {

class ChampionNameMapper;

// The champions' Chinese names for a new connection: the client's own summary first, as an exchange of
// the loop; when it gives none, the cache and then Data Dragon on the internet loop, so that the client's
// loop never waits for the disk or the internet. The connection's first session read waits for it.
class NameLoad final : public LoopPart {
  public:
    // `hand_back` runs a job on the loop's thread; `loaded` hears the outcome there.
    NameLoad(Exchanges& out, ChampionNameMapper& names, InternetLoop& internet,
             std::function<void(std::function<void()>)> hand_back, std::function<void(bool)> loaded);

    // Started by the connection, never by time.
    std::optional<SteadyTime> next_due() const override { return std::nullopt; }
    void start_due(SteadyTime) override {}
    // A load still under way is not waited for; what it finds serves the next connection.
    void forget() override { _loading = false; }

    void start();
    bool loading() const { return _loading; }

  private:
    void _load_offline();
    // On the internet loop: what the load found goes to the client's loop, where a load still waited for
    // takes it (an earlier connection's serves the next one's).
    void _found(bool loaded);
    void _done(bool loaded);

    Exchanges& _out;
    ChampionNameMapper& _names;
    InternetLoop& _internet;
    const std::function<void(std::function<void()>)> _hand_back;
    const std::function<void(bool)> _loaded;
    bool _loading = false;
};

}  // namespace kestrova
