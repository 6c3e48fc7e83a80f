#pragma once

#include <cstdint>

namespace kestrova {

// Plays `selects` champion selects back to back beside the simulated client, with one fault drawn per
// select from a generator seeded with `seed`, then checks the client's request log and history against
// the rules a companion must keep. Prints every broken rule with the seed; 0 when none broke.
int run_chaos_soak(int selects, std::uint32_t seed);

}  // namespace kestrova
