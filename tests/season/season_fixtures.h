// Settings-file fixtures for the season tests: each test writes the bytes it
// needs into a file of its own under a fresh temporary directory.
#pragma once

#include "support/scratch_directory.h"

namespace season_test {
using FixtureDir = test_support::ScratchDirectory;
}  // namespace season_test
