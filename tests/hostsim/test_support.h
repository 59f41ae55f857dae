// Shared by the hostsim tests: where the fixture DLLs are, loading one with
// its start-up checked, and scratch directories.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostsim/hostsim.h"
#include "hostsim/layout.h"
#include "support/scratch_directory.h"

namespace hostsim_test {

inline std::filesystem::path Fixture(const std::string& name) {
  return std::filesystem::path(HOSTSIM_FIXTURE_DIR) / name;
}

inline std::filesystem::path LayoutFile(const std::string& name) {
  return std::filesystem::path(HOSTSIM_LAYOUT_DIR) / (name + ".layout");
}

inline void ApplyShippedLayout(hostsim::Process& p, const std::string& name) {
  hostsim::ApplyLayout(p, hostsim::ReadLayoutFile(LayoutFile(name)));
}

// The address of an export; fails the test when it is missing.
inline std::uint32_t Export(const hostsim::Process& p, const hostsim::LoadResult& load,
                            const char* name) {
  const std::uint32_t address = p.ExportAddress(load.module.base, name);
  EXPECT_NE(address, 0u) << load.module.name << " exports no " << name;
  return address;
}

inline std::vector<std::uint8_t> Bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

using TempDir = test_support::ScratchDirectory;

}  // namespace hostsim_test
