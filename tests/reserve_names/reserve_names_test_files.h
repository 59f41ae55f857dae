// Scratch files and directories for the reserve-names tests.
#pragma once

#include "support/scratch_directory.h"

namespace reserve_names_test {
using test_support::ScratchDirectory;
using test_support::WorkingDirectory;
}  // namespace reserve_names_test
