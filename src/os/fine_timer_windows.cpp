#include <windows.h>
// After windows.h, whose types it uses.
#include <timeapi.h>

#include "os/fine_timer.h"

namespace kestrova {

void FineTimer::want(bool fine) {
    if (fine == _fine) {
        return;
    }
    // Each timeBeginPeriod is answered by one timeEndPeriod of the same period.
    if (fine) {
        _fine = timeBeginPeriod(1) == TIMERR_NOERROR;
    } else {
        timeEndPeriod(1);
        _fine = false;
    }
}

}  // namespace kestrova
