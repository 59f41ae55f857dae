// Synthetic installations for datcheck --install, built in a scratch folder
// from the PE writer's programs (game_programs.h) and copies of the real
// DLLs of the windows build, and what datcheck must say of each: the
// warnings, the files each is about, the links it did not follow and the
// exit status. One table, run by the native program (install_test), by
// datcheck.exe under hostsim --run (datcheck_exe_test) and under Wine. Every
// run goes through RunInstallCheck, which keeps root's capabilities to read
// any folder away from the program, so that the unreadable folder is
// unreadable to it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "game_programs.h"
#include "support/access_checks.h"
#include "support/json_reader.h"

namespace installations {

namespace fs = std::filesystem;

// The release's version, which the DLLs of this build carry.
inline constexpr char kVersion[] = PROJECT_VERSION;
// What an old copy says it is.
inline constexpr char kOldVersion[] = "0.9.0";

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The game build B program the plug-ins were made for.
inline void GameBuildB(const fs::path& game) {
  const std::vector<std::uint8_t> bytes = game_programs::Bytes(game_programs::GameBuildB(2012));
  WriteFile(game / "Colvane.exe", std::string(bytes.begin(), bytes.end()));
}

// A DLL of the windows build (reserve_names, season_year_a, ...), copied to
// to under game, renamed or not.
inline void CopyDll(const fs::path& game, const std::string& plugin, const std::string& to) {
  fs::create_directories((game / to).parent_path());
  fs::copy_file(fs::path(PLUGIN_DLL_DIR) / (plugin + ".dll"), game / to,
                fs::copy_options::overwrite_existing);
}

inline std::string Utf16(const std::string& text) {
  std::string out;
  for (char c : text) out += std::string(1, c) + '\0';
  return out;
}

// An older copy: the version resource's fixed file and product versions, and
// its version strings, changed to kOldVersion in the copy's bytes.
inline void Age(const fs::path& dll) {
  std::string bytes = ReadFile(dll);
  const std::string signature("\xBD\x04\xEF\xFE", 4);  // VS_FIXEDFILEINFO
  const std::size_t fixed = bytes.find(signature);
  ASSERT_NE(fixed, std::string::npos) << dll;
  for (const std::size_t at : {fixed + 8, fixed + 16})  // file version, product version
    bytes.replace(at, 8, std::string("\x09\x00\x00\x00\x00\x00\x00\x00", 8));  // 0.9, 0.0
  ASSERT_EQ(std::string(kVersion).size(), std::string(kOldVersion).size());
  for (std::size_t at; (at = bytes.find(Utf16(kVersion))) != std::string::npos;)
    bytes.replace(at, Utf16(kVersion).size(), Utf16(kOldVersion));
  WriteFile(dll, bytes);
}

// One byte of a copy changed: the byte at offset, its bits inverted.
inline void ChangeByte(const fs::path& dll, std::size_t offset) {
  std::string bytes = ReadFile(dll);
  ASSERT_LT(offset, bytes.size()) << dll;
  bytes[offset] = static_cast<char>(~bytes[offset]);
  WriteFile(dll, bytes);
}

// One byte of a copy changed: the first of what, where it first occurs.
inline void ChangeFirstByteOf(const fs::path& dll, const std::string& what) {
  const std::size_t at = ReadFile(dll).find(what);
  ASSERT_NE(at, std::string::npos) << dll;
  ChangeByte(dll, at);
}

// One byte of the copy's code changed: the 17th of its .text section's data,
// found by the section header's PointerToRawData.
inline void ChangeCodeByte(const fs::path& dll) {
  const std::string bytes = ReadFile(dll);
  const std::size_t header = bytes.find(std::string(".text\0\0\0", 8));
  ASSERT_NE(header, std::string::npos) << dll;
  std::uint32_t raw = 0;
  for (int i = 3; i >= 0; --i) raw = raw << 8 | static_cast<std::uint8_t>(bytes[header + 20 + i]);
  ChangeByte(dll, raw + 16);
}

inline void Settings(const fs::path& folder) {
  WriteFile(folder / "season.dat", "SEASON_START_YEAR 2015\r\n");
  WriteFile(folder / "reservenames.dat", "COUNTRY 14 \"%s B\"\r\n");
}

// Build B with the three plug-ins it takes beside it and both settings
// files where the plug-ins read them.
inline void RightForBuildB(const fs::path& game) {
  GameBuildB(game);
  for (const char* plugin : {"reserve_names", "char_tables", "season_year_b"})
    CopyDll(game, plugin, std::string(plugin) + ".dll");
  Settings(game / "plugins");
}

// What datcheck must say of one problem: its code and the files it names,
// relative to the game's folder, with '/' between folders.
struct Warning {
  std::string code;
  std::vector<std::string> files;
  bool operator==(const Warning&) const = default;
  friend void PrintTo(const Warning& w, std::ostream* os) {
    *os << w.code;
    for (const std::string& f : w.files) *os << " " << f;
  }
};

struct Installation {
  std::string title;
  std::function<void(const fs::path& game)> build;  // nullptr: no game folder at all
  std::vector<Warning> warnings;                    // worst first
  int exit_status;
  std::vector<std::string> links = {};  // links to folders not followed
  bool unreadable_folder = false;       // needs a folder its runs may not read
  std::vector<std::string> found = {};  // when given: the DLLs and settings files listed
  std::vector<std::string> older = {};  // DLLs older than datcheck; every other one is the same
  friend void PrintTo(const Installation& i, std::ostream* os) { *os << i.title; }
};

// n empty files in folder, named 00000.png and on: a face pack.
inline void FacePack(const fs::path& folder, int n) {
  fs::create_directories(folder);
  for (int i = 0; i < n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%05d.png", i);
    std::ofstream(folder / name);
  }
}

inline std::vector<Installation> Installations() {
  return {
      {"right_for_build_b", RightForBuildB, {}, 0},
      {"both_season_dlls",
       [](const fs::path& game) {
         RightForBuildB(game);
         CopyDll(game, "season_year_a", "season_year_a.dll");
       },
       {{"both_season_dlls", {"season_year_a.dll", "season_year_b.dll"}},
        {"does_not_fit", {"season_year_a.dll", "Colvane.exe"}}},
       1},
      // Renamed for a loader that wants .asi, in its scripts folder.
      {"season_year_a_beside_build_b",
       [](const fs::path& game) {
         GameBuildB(game);
         CopyDll(game, "reserve_names", "scripts/reserve_names.asi");
         CopyDll(game, "season_year_a", "scripts/season_year_a.asi");
         Settings(game / "plugins");
       },
       {{"does_not_fit", {"scripts/season_year_a.asi", "Colvane.exe"}}},
       1},
      {"second_old_copy",
       [](const fs::path& game) {
         RightForBuildB(game);
         CopyDll(game, "reserve_names", "old/reserve_names.dll");
         Age(game / "old/reserve_names.dll");
       },
       {{"same_plugin_twice", {"reserve_names.dll", "old/reserve_names.dll"}}},
       1,
       {},
       false,
       {},
       {"old/reserve_names.dll"}},
      // Another build of the game kept in a folder below: only the folder's
      // own programs are the game the DLLs here are loaded into.
      {"game_copy_in_a_subfolder",
       [](const fs::path& game) {
         RightForBuildB(game);
         const std::vector<std::uint8_t> bytes =
             game_programs::Bytes(game_programs::GameBuildA(2012));
         WriteFile(game / "backup/Colvane.exe", std::string(bytes.begin(), bytes.end()));
       },
       {},
       0},
      // Copies a player switched off by renaming them: no loader loads them.
      // A name in neither list (.dll.1) is taken as loaded.
      {"switched_off_copies",
       [](const fs::path& game) {
         RightForBuildB(game);
         for (const char* ending : {".bak", ".OFF", ".disabled", ".old", ".orig", "~"})
           CopyDll(game, "season_year_a", std::string("season_year_a.dll") + ending);
         CopyDll(game, "reserve_names", "scripts/reserve_names.asi.bak");
         Age(game / "scripts/reserve_names.asi.bak");
       },
       {},
       0,
       {},
       false,
       {},
       {"scripts/reserve_names.asi.bak"}},
      {"other_ending_taken_as_loaded",
       [](const fs::path& game) {
         RightForBuildB(game);
         CopyDll(game, "season_year_a", "season_year_a.dll.1");
       },
       {{"both_season_dlls", {"season_year_a.dll.1", "season_year_b.dll"}},
        {"does_not_fit", {"season_year_a.dll.1", "Colvane.exe"}}},
       1},
      // The zip's season folders extracted into the game's folder beside
      // the rest of the package, which is right there.
      {"package_build_folders",
       [](const fs::path& game) {
         GameBuildB(game);
         WriteFile(game / "INSTALL.md", "# Colvane plug-ins\r\n");
         for (const char* plugin : {"reserve_names", "char_tables"})
           CopyDll(game, plugin, std::string(plugin) + ".dll");
         CopyDll(game, "season_year_a", "game build A/season_year_a.dll");
         CopyDll(game, "season_year_b", "Game Build B/season_year_b.dll");
         Settings(game / "plugins");
       },
       {{"package_copied", {"game build A", "game build A/season_year_a.dll"}},
        {"package_copied", {"Game Build B", "Game Build B/season_year_b.dll"}}},
       1},
      // The whole unpacked package in a folder of the game's.
      {"package_inside_the_game",
       [](const fs::path& game) {
         GameBuildB(game);
         const fs::path package = game / "colvane-plugins";
         WriteFile(package / "INSTALL.md", "# Colvane plug-ins\r\n");
         for (const char* plugin : {"reserve_names", "char_tables"})
           CopyDll(package, plugin, std::string(plugin) + ".dll");
         CopyDll(package, "season_year_a", "game build A/season_year_a.dll");
         CopyDll(package, "season_year_b", "game build B/season_year_b.dll");
         Settings(package / "plugins");
       },
       {{"package_copied",
         {"colvane-plugins", "colvane-plugins/char_tables.dll", "colvane-plugins/reserve_names.dll",
          "colvane-plugins/game build A/season_year_a.dll",
          "colvane-plugins/game build B/season_year_b.dll"}}},
       1},
      // A launcher whose name starts as the game's: the plug-ins take it for
      // the game too, and the DLLs that fit Colvane.exe do not fit it.
      {"launcher_named_like_the_game",
       [](const fs::path& game) {
         RightForBuildB(game);
         const std::vector<std::uint8_t> bytes = game_programs::Bytes(game_programs::WrongBuild());
         WriteFile(game / "ColvaneConfig.exe", std::string(bytes.begin(), bytes.end()));
       },
       {{"does_not_fit", {"char_tables.dll", "ColvaneConfig.exe"}},
        {"does_not_fit", {"season_year_b.dll", "ColvaneConfig.exe"}}},
       1},
      // Not the bytes we shipped: one byte of code, one byte of the version
      // resource's description (still ours by its names and version), and
      // the resource's own key damaged, so that only the file's name says
      // it is ours.
      {"code_byte_changed",
       [](const fs::path& game) {
         RightForBuildB(game);
         ChangeCodeByte(game / "char_tables.dll");
       },
       {{"dll_altered", {"char_tables.dll"}}},
       1},
      {"version_resource_byte_changed",
       [](const fs::path& game) {
         RightForBuildB(game);
         ChangeFirstByteOf(game / "season_year_b.dll", Utf16("Season start year for game build B"));
       },
       {{"dll_altered", {"season_year_b.dll"}}},
       1},
      {"version_resource_damaged",
       [](const fs::path& game) {
         RightForBuildB(game);
         ChangeFirstByteOf(game / "reserve_names.dll", Utf16("VS_VERSION_INFO"));
       },
       {{"dll_altered", {"reserve_names.dll"}}},
       1},
      {"settings_beside_the_dlls",
       [](const fs::path& game) {
         GameBuildB(game);
         for (const char* plugin : {"reserve_names", "char_tables", "season_year_b"})
           CopyDll(game, plugin, std::string("scripts/") + plugin + ".dll");
         Settings(game / "scripts");
       },
       {{"settings_not_read", {"scripts/reservenames.dat"}},
        {"settings_not_read", {"scripts/season.dat"}}},
       1},
      {"season_dat_txt",
       [](const fs::path& game) {
         RightForBuildB(game);
         fs::rename(game / "plugins/season.dat", game / "plugins/season.dat.txt");
       },
       {{"settings_warning", {"plugins/season.dat.txt"}}},
       1},
      // The plug-ins read season.dat, not the .txt beside it.
      {"season_dat_and_its_txt",
       [](const fs::path& game) {
         RightForBuildB(game);
         WriteFile(game / "plugins/season.dat.txt", "SEASON_START_YEAR 2016\r\n");
       },
       {{"settings_not_read", {"plugins/season.dat.txt"}}},
       1},
      // A folder where the plug-ins read season.dat, the file inside it.
      {"season_dat_is_a_folder",
       [](const fs::path& game) {
         RightForBuildB(game);
         fs::remove(game / "plugins/season.dat");
         WriteFile(game / "plugins/season.dat/season.dat", "SEASON_START_YEAR 2015\r\n");
       },
       {{"settings_is_folder", {"plugins/season.dat", "plugins/season.dat/season.dat"}}},
       1},
      // Names the plug-ins never open, in plugins and beside the DLLs; the
      // same names in a folder of the game's own are none of ours.
      {"settings_under_other_names",
       [](const fs::path& game) {
         GameBuildB(game);
         for (const char* plugin : {"reserve_names", "char_tables", "season_year_b"})
           CopyDll(game, plugin, std::string(plugin) + ".dll");
         WriteFile(game / "reservenames.txt", "COUNTRY 14 \"%s B\"\r\n");
         WriteFile(game / "SEASONS.DAT", "SEASON_START_YEAR 2015\r\n");
         WriteFile(game / "plugins/reserve_names.dat", "COUNTRY 14 \"%s B\"\r\n");
         WriteFile(game / "plugins/Season.txt", "SEASON_START_YEAR 2015\r\n");
         WriteFile(game / "data/season.txt", "the game's own\r\n");
       },
       {{"settings_not_read", {"reservenames.txt"}},
        {"settings_not_read", {"SEASONS.DAT"}},
        {"settings_not_read", {"plugins/reserve_names.dat"}},
        {"settings_not_read", {"plugins/Season.txt"}}},
       1},
      // What a --fix stopped half-way leaves: season.dat gone, its original
      // and the new file beside it; a new file beside reservenames.dat.
      {"fix_interrupted",
       [](const fs::path& game) {
         RightForBuildB(game);
         fs::rename(game / "plugins/season.dat", game / "plugins/season.dat.orig");
         WriteFile(game / "plugins/season.dat.datcheck-new", "SEASON_START_YEAR 2015\r\n");
         WriteFile(game / "plugins/reservenames.dat.datcheck-new", "COUNTRY 14 \"%s B\"\r\n");
       },
       {{"fix_interrupted", {"plugins/reservenames.dat.datcheck-new"}},
        {"fix_interrupted", {"plugins/season.dat.orig", "plugins/season.dat.datcheck-new"}}},
       1},
      {"nothing_installed", GameBuildB, {{"nothing_found", {}}}, 1},
      {"unreadable_subfolder",
       [](const fs::path& game) {
         RightForBuildB(game);
         CopyDll(game, "season_year_a", "locked/season_year_a.dll");
         fs::permissions(game / "locked", fs::perms::none);
       },
       {{"folder_not_read", {"locked"}}},
       1,
       {},
       true},
      // A folder that may be listed but not searched: its entries' names
      // without what they are.
      {"unsearchable_subfolder",
       [](const fs::path& game) {
         RightForBuildB(game);
         CopyDll(game, "season_year_a", "locked/season_year_a.dll");
         fs::permissions(game / "locked", fs::perms::owner_read | fs::perms::owner_write |
                                              fs::perms::group_read | fs::perms::others_read);
       },
       {{"folder_not_read", {"locked"}}},
       1,
       {},
       true},
      {"symbolic_link_loop",
       [](const fs::path& game) {
         RightForBuildB(game);
         fs::create_directory_symlink("..", game / "plugins/loop");
       },
       {},
       0,
       {"plugins/loop"}},
      {"no_such_folder", nullptr, {}, 2},
      // A face pack bigger than a whole walk once was, sorting before the
      // folders loaders load from.
      {"face_pack_before_mods_and_plugins",
       [](const fs::path& game) {
         GameBuildB(game);
         FacePack(game / "faces", 25000);
         CopyDll(game, "season_year_b", "mods/season_year_b.dll");
         WriteFile(game / "plugins/season.dat", "SEASON_START_YEAR 2015\r\n");
       },
       {},
       0,
       {},
       false,
       {"mods/season_year_b.dll", "plugins/season.dat"}},
  };
}

// Builds the installation in dir/game; a folder made unreadable becomes
// readable again when the Built goes.
class Built {
 public:
  Built(const Installation& installation, const fs::path& dir) : game_(dir / "game") {
    fs::remove_all(game_);
    if (installation.build) installation.build(game_);
  }
  ~Built() {
    std::error_code ignored;
    if (fs::exists(game_ / "locked", ignored))
      fs::permissions(game_ / "locked", fs::perms::owner_all, ignored);
    fs::remove_all(game_, ignored);
  }
  Built(const Built&) = delete;
  Built& operator=(const Built&) = delete;

 private:
  fs::path game_;
};

// A command line run in dir without root's reading rights; stdout and the
// exit status.
inline test_support::ShellRun RunInstallCheck(const fs::path& dir, const std::string& command) {
  return test_support::RunShellWithAccessChecks(dir, command);
}

// Paths written with the system's separator, made comparable: in text each
// backslash, in JSON each escaped one, becomes '/'.
inline std::string WithSlashes(std::string text, bool json) {
  const std::string backslash = json ? "\\\\" : "\\";
  for (std::size_t at = 0; (at = text.find(backslash, at)) != std::string::npos; ++at)
    text.replace(at, backslash.size(), "/");
  return text;
}

// Checks datcheck's --json output (made comparable) and exit status against
// the installation.
inline void ExpectReport(const Installation& i, int status, const std::string& json_text) {
  EXPECT_EQ(status, i.exit_status);
  test_support::Json json;
  ASSERT_TRUE(test_support::ParseJson(json_text, &json)) << json_text;
  EXPECT_EQ(json["exit"].number, i.exit_status);
  EXPECT_EQ(json["error"].type == test_support::Json::Type::kNull, i.exit_status != 2);
  std::vector<Warning> warnings;
  for (const test_support::Json& w : json["warnings"].items) {
    warnings.push_back({w["code"].string, {}});
    for (const test_support::Json& f : w["files"].items) warnings.back().files.push_back(f.string);
    EXPECT_FALSE(w["message"].string.empty());
    EXPECT_FALSE(w["fix"].string.empty());
  }
  EXPECT_EQ(warnings, i.warnings) << json_text;
  std::vector<std::string> links;
  for (const test_support::Json& l : json["links"].items) links.push_back(l.string);
  EXPECT_EQ(links, i.links);

  // The bytes of every DLL of this release are the ones we shipped, but
  // those a dll_altered warning names; another version's are not compared.
  for (const test_support::Json& d : json["dlls"].items) {
    const std::string& file = d["file"].string;
    const bool altered = std::any_of(i.warnings.begin(), i.warnings.end(), [&](const Warning& w) {
      return w.code == "dll_altered" && w.files == std::vector<std::string>{file};
    });
    const bool ours =
        d["compared"].type == test_support::Json::Type::kString && d["compared"].string == "same";
    EXPECT_EQ(d["bytes"].type == test_support::Json::Type::kNull, !altered && !ours) << file;
    if (altered || ours) {
      EXPECT_EQ(d["bytes"].string, altered ? "altered" : "intact") << file;
    }
    EXPECT_EQ(d["release"].string, altered || !ours ? "" : kVersion) << file;
    EXPECT_EQ(d["sha256"].string.size(), 64u) << file;
  }
  // Each DLL's version against datcheck's, and the words of that: those the
  // installation made older, the rest this release's (or of no version).
  for (const test_support::Json& d : json["dlls"].items) {
    const bool older = std::find(i.older.begin(), i.older.end(), d["file"].string) != i.older.end();
    if (older || d["compared"].type != test_support::Json::Type::kNull) {
      EXPECT_EQ(d["compared"].string, older ? "older" : "same") << d["file"].string;
    }
  }
  for (const test_support::Json& w : json["warnings"].items) {
    if (w["code"].string == "other_version" && w["files"].items.size() == 1 &&
        std::find(i.older.begin(), i.older.end(), w["files"].items[0].string) != i.older.end()) {
      EXPECT_NE(w["message"].string.find("older than this datcheck"), std::string::npos)
          << w["message"].string;
    }
  }

  if (i.found.empty()) return;
  std::vector<std::string> found;
  for (const char* list : {"dlls", "settings"})
    for (const test_support::Json& f : json[list].items) found.push_back(f["file"].string);
  EXPECT_EQ(found, i.found);
}

}  // namespace installations
