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

// A fresh directory under the system's temporary directory, removed at the end.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("hostsim_") + info->test_suite_name() + "_" + info->name() +
                       "_" + std::to_string(::getpid());
    for (char& c : name)
      if (c == '/') c = '_';
    path = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  void Write(const std::string& relative, std::string_view bytes) const {
    const auto file = path / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
};

}  // namespace hostsim_test
