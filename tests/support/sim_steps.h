// The simulated host (hostpatch/sim) in the shared steps of
// support/expected_writes.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/expected_writes.h"

namespace test_support {

// Forgets everything the simulated host held, maps pages (filled with fill)
// and reports exe_path (UTF-8) as the module path.
void ResetSimHost(const Pages& pages, std::string_view exe_path, std::uint8_t fill = 0xCC);

// Every platform call made since the reset, one step each; the module-path
// look-ups are left out.
std::vector<std::string> SimSteps();

// No store went into a page that forbade it, and every page has the
// protection it was mapped with.
void ExpectSimHostTidy(const Pages& pages);

}  // namespace test_support
