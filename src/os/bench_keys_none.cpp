// Where the program knows no global keys of the desktop (macOS for now).
#include "os/bench_keys.h"

namespace kestrova {

std::unique_ptr<BenchKeys> desktop_bench_keys() {
    return nullptr;
}

}  // namespace kestrova
