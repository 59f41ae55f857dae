// Settings-file fixtures for the season tests: each test writes the bytes it
// needs into a file of its own under a fresh temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace season_test {

// A temporary directory that lives as long as the object.
class FixtureDir {
 public:
  FixtureDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "season_test_";
    name += info ? std::string(info->test_suite_name()) + "_" + info->name() : "global";
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~FixtureDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  FixtureDir(const FixtureDir&) = delete;
  FixtureDir& operator=(const FixtureDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes bytes (binary, as they are) to name under the directory.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const auto file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
  }

  // A path under the directory where no file exists.
  std::string Missing() const { return (path_ / "no_such_file.dat").string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace season_test
