#include "os/fine_timer.h"

namespace kestrova {

void FineTimer::want(bool fine) {
    _fine = fine;
}

}  // namespace kestrova
