// The settings files every comparison of datcheck.exe with the native
// datcheck reads (in hostsim and under Wine): the files of the datcheck
// tests, the release samples and the fuzz seed corpora of both readers, each
// with the option that names its kind where its name does not; and the files
// of every encoding that --fix rewrites.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

namespace datcheck_inputs {

struct SettingsFile {
  std::filesystem::path path;
  std::string kind;  // "--names", "--season", or "" when the name says it
  friend void PrintTo(const SettingsFile& f, std::ostream* os) { *os << f.path.string(); }
};

// The regular files under dir, sorted, without the tests' own sources.
inline std::vector<std::filesystem::path> DataFiles(const std::filesystem::path& dir,
                                                    bool recursive) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> found;
  auto keep = [&found](const fs::directory_entry& e) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && ext != ".cpp" && ext != ".h" && ext != ".sh" &&
        e.path().filename() != "CMakeLists.txt")
      found.push_back(e.path());
  };
  if (recursive) {
    for (const auto& e : fs::recursive_directory_iterator(dir, ec)) keep(e);
  } else {
    for (const auto& e : fs::directory_iterator(dir, ec)) keep(e);
  }
  std::sort(found.begin(), found.end());
  return found;
}

inline std::vector<SettingsFile> SettingsFiles(const std::filesystem::path& source_dir) {
  std::vector<SettingsFile> files;
  auto add = [&files](const std::filesystem::path& dir, const std::string& kind, bool recursive) {
    for (const auto& p : DataFiles(dir, recursive)) files.push_back({p, kind});
  };
  add(source_dir / "tests/datcheck", "", true);
  add(source_dir / "release/plugins", "", false);
  add(source_dir / "fuzz/corpus/reserve_names_file", "--names", false);
  add(source_dir / "fuzz/corpus/season_settings", "--season", false);
  return files;
}

// The files --fix is tried on: one for each encoding a player's editor saves.
inline std::vector<std::filesystem::path> FixFiles(const std::filesystem::path& source_dir) {
  return DataFiles(source_dir / "tests/datcheck/files", true);
}

// A test's name for a file: its folder's and its own, alphanumeric.
inline std::string TestName(const std::filesystem::path& path) {
  std::string name = path.parent_path().filename().string() + "_" + path.filename().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

}  // namespace datcheck_inputs
