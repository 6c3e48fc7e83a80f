#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "monitor/parts/exchanges.h"
#include "monitor/parts/loop_part.h"
#include "monitor/portrait.h"
#include "monitor/portrait_queue.h"

namespace kestrova {

class ChampionNameMapper;

// Champions' pictures: for what the player sees, the picture cache first, then the client's own asset,
// then Data Dragon. They are fetched below everything else the loop does: at most two at a time, only when
// the loop has started what is due, and the disk is read and written on the internet loop.
class PortraitFetch final : public LoopPart {
  public:
    PortraitFetch(Exchanges& out, const ChampionNameMapper& names, std::function<void(Portrait)> arrived);

    std::optional<SteadyTime> next_due() const override;
    void start_due(SteadyTime now) override;
    // Fetches under way are dropped with the connection's exchanges: they may come again.
    void forget() override;

    // Which pictures the player sees.
    PortraitQueue& queue() { return _queue; }

  private:
    void _on_cached(std::int64_t champion, std::optional<std::string> png);
    void _from_datadragon(std::int64_t champion);
    void _load_datadragon_images(const std::string& version);
    void _on_datadragon_images(std::optional<std::map<std::int64_t, std::string>> images);
    void _found(std::int64_t champion, std::string png, bool keep);
    void _missing(std::int64_t champion);

    Exchanges& _out;
    const ChampionNameMapper& _names;
    const std::function<void(Portrait)> _arrived;

    PortraitQueue _queue;
    // Data Dragon's part: where its pictures are (read once a run, when the client lacks a picture), and
    // the champions that wait for that.
    enum class DatadragonImages { kUnread, kReading, kRead, kMissing };
    DatadragonImages _datadragon_state = DatadragonImages::kUnread;
    std::string _datadragon_image_base;
    std::map<std::int64_t, std::string> _datadragon_images;
    std::vector<std::int64_t> _waiting_for_datadragon;
};

}  // namespace kestrova
