#pragma once
// The timer tick for one thread's timed waits. Windows ends a timed wait at the system timer's tick, 15.6
// ms apart by default, so a wait meant to end at a given millisecond ends up to a tick late; a 1 ms tick
// costs power, so it is asked for only while it is needed. Other systems end waits to the millisecond
// already: there this does nothing.

namespace kestrova {

class FineTimer {
  public:
    FineTimer() = default;
    ~FineTimer() { want(false); }
    FineTimer(const FineTimer&) = delete;
    FineTimer& operator=(const FineTimer&) = delete;

    // Asks for the 1 ms tick (true) or gives it back (false); only a change reaches the system.
    void want(bool fine);
    bool fine() const { return _fine; }

  private:
    bool _fine = false;
};

}  // namespace kestrova
