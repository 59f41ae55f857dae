// datcheck.exe, the Windows build of the settings-file checker, under Wine
// prints what the native datcheck prints, with the same exit status: on the
// command lines below, on every settings file the emulated host's comparison
// reads (in text and in JSON), with --fix on a file of every encoding (the
// same bytes written), and with --game on every synthetic program of the
// game check's table (with the table's verdicts). Only line ends may
// differ: CRLF under Windows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "datcheck/code_page_cases.h"
#include "datcheck/game_programs.h"
#include "datcheck/installations.h"
#include "datcheck/run_datcheck.h"
#include "datcheck/settings_files.h"
#include "support/json_reader.h"
#include "wine_session.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
  std::string name;
  std::string file;                  // its name in its own directory ("" for none)
  std::optional<std::string> bytes;  // nullopt: a directory stands there
  std::string options;               // before the file name
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The inputs of tests/datcheck/datcheck_cli_test.cpp and the release samples.
std::vector<Fixture> Fixtures() {
  std::string binary;
  for (int b = 0; b < 256; ++b) binary += static_cast<char>(b);
  std::vector<Fixture> base = {
      {"EntriesAndRemarks", "reservenames.dat", "# remark\nCOUNTRY 14 \"%s B\"\n", ""},
      {"CutName", "reservenames.dat", "TEAM 1 \"" + std::string(64, 'x') + "\"\n", ""},
      {"KeywordCase", "reservenames.dat", "Country 14 \"%s B\"\n", ""},
      {"NoId", "reservenames.dat", "TEAM G1 \"x\"\n", ""},
      {"NoQuote", "reservenames.dat", "COUNTRY 14\n", ""},
      {"InvalidUtf8", "reservenames.dat", "COUNTRY 1 \"a\"\n\xC3(\n", ""},
      {"EmptyNames", "reservenames.dat", "", ""},
      {"BinaryNames", "reservenames.dat", binary, ""},
      {"KeyLine", "season.dat", "SEASON_START_YEAR 2015\n", ""},
      {"NoKeyLine", "season.dat", "remark\n", ""},
      {"KeyWithEquals", "season.dat", "SEASON_START_YEAR=2015\n", ""},
      {"SecondKeyLine", "season.dat", "SEASON_START_YEAR 2015\nSEASON_START_YEAR 2016\n", ""},
      {"BinarySeason", "season.dat", binary, ""},
      {"KindGiven", "names.txt", "COUNTRY 14 \"%s B\"\n", "--names"},
      {"KindOverName", "reservenames.dat", "SEASON_START_YEAR 2015\n", "--season"},
      {"KindUnknown", "names.txt", "COUNTRY 14 \"%s B\"\n", ""},
      {"UnknownOption", "season.dat", "", "--year"},
      {"PlanOfNames", "reservenames.dat", "", "--plan"},
      {"TextOutput", "reservenames.dat",
       "# names\r\nCOUNTRY 14 \"%s B\"\r\n\r\nCountry 15 \"%s C\"\r\n"
       "TEAM 3F1 \"\xC3\x85s \"Old\" Colts\"\r\nTEAM -1 \"x\xFF\"\r\n",
       ""},
      {"JsonNames", "reservenames.dat",
       "# \"quoted\" \\ remark\t\x01\nCOUNTRY 14 \"%s \\B\t\x7F\"\nCountry 15 \"x\"\n"
       "TEAM 3F1 \"\xE2\x82\xAC " +
           std::string(70, 'y') + "\"\nTEAM 2 \"\xF0\x9F\x98\x80\xFF",
       ""},
      {"PlanMarks", "season.dat",
       "\xEF\xBB\xBFSEASON_START_YEAR 2000\n\x80\x81 SEASON_START_YEAR -5\n", "--plan"},
      {"PlanEmpty", "season.dat", "", "--plan"},
      {"PlanMinus5", "season.dat", "SEASON_START_YEAR -5\n", "--plan"},
      {"ReleaseNames", "reservenames.dat", ReadFile(fs::path(RELEASE_DIR) / "reservenames.dat"),
       ""},
      {"ReleaseSeason", "season.dat", ReadFile(fs::path(RELEASE_DIR) / "season.dat"), "--plan"},
      {"MissingFile", "", "", "--season no_such_file.dat"},
      {"Directory", "reservenames.dat", std::nullopt, ""},
      {"NoFile", "", "", ""},
      {"TwoFiles", "", "", "--names a.dat b.dat"},
  };
  // Each in text and in JSON.
  std::vector<Fixture> all;
  for (const Fixture& f : base) {
    // With no argument at all each build checks the installation in its own
    // folder, which is not the same folder; the installation table below
    // covers that start. "--json" alone is a usage error, the same in both.
    if (f.name != "NoFile") all.push_back(f);
    Fixture json = f;
    json.name += "_Json";
    json.options = "--json" + (f.options.empty() ? "" : " " + f.options);
    all.push_back(json);
  }
  return all;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

std::string WithoutCr(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

struct Outcome {
  wine_tier::RunResult native, wine;
};

// One command line of both programs: each in a folder of its own (the same
// one where nothing is written).
struct Job {
  std::string name;
  fs::path native_dir, wine_dir;
  std::vector<std::string> args;
};

// Every job, natively and under Wine, side by side.
std::map<std::string, Outcome> RunBoth(const wine_tier::Session& session,
                                       const std::vector<Job>& jobs) {
  std::map<std::string, Outcome> out;
  std::vector<std::function<void()>> runs;
  for (const Job& j : jobs) {
    Outcome* o = &out[j.name];
    runs.push_back([&session, j, o] {
      o->native = wine_tier::RunNativeProgram(j.native_dir, DATCHECK_PATH, j.args);
      o->wine = wine_tier::RunWindowsProgram(
          session, j.wine_dir, wine_tier::WindowsPath(session, PLUGIN_DLL_DIR "/datcheck.exe"),
          j.args);
    });
  }
  wine_tier::RunInParallel(runs, std::max(2u, std::thread::hardware_concurrency()));
  return out;
}

// The fixtures above, each in its own folder under the prefix's drive C.
const std::map<std::string, Outcome>& Outcomes() {
  static const std::map<std::string, Outcome> outcomes = [] {
    const wine_tier::Session* session = wine_tier::GetSession();
    if (session == nullptr) return std::map<std::string, Outcome>{};
    std::vector<Job> jobs;
    for (const Fixture& f : Fixtures()) {
      const fs::path dir = session->prefix / "drive_c" / "datcheck" / f.name;
      fs::create_directories(dir);
      if (!f.file.empty()) {
        if (f.bytes)
          std::ofstream(dir / f.file, std::ios::binary) << *f.bytes;
        else
          fs::create_directories(dir / f.file);
      }
      std::vector<std::string> args = Words(f.options);
      if (!f.file.empty()) args.push_back(f.file);
      jobs.push_back({f.name, dir, dir, args});
    }
    return RunBoth(*session, jobs);
  }();
  return outcomes;
}

// Both programs agree: exit status, standard output but for line ends, and
// a message on standard error on both sides or on neither (its words carry
// the C run-time's error text, which differs between glibc and msvcrt).
void ExpectSame(const Outcome& o) {
  ASSERT_FALSE(o.wine.timed_out) << o.wine.err;
  EXPECT_EQ(o.wine.status, o.native.status) << "exit status; Wine's stderr:\n" << o.wine.err;
  EXPECT_EQ(WithoutCr(o.wine.out), o.native.out);
  EXPECT_EQ(o.wine.err.find("datcheck:") != std::string::npos,
            o.native.err.find("datcheck:") != std::string::npos)
      << "Wine:\n"
      << o.wine.err << "native:\n"
      << o.native.err;
}

class DatcheckUnderWine : public ::testing::TestWithParam<Fixture> {};

TEST_P(DatcheckUnderWine, PrintsWhatTheNativeBuildPrints) {
  if (wine_tier::GetSession() == nullptr)
    GTEST_SKIP() << "no Wine: run by scripts/wine, which sets WINE_TIER_WINE and WINE_TIER_PREFIX";
  ExpectSame(Outcomes().at(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DatcheckUnderWine, ::testing::ValuesIn(Fixtures()),
                         [](const auto& info) { return info.param.name; });

constexpr char kNoWine[] =
    "no Wine: run by scripts/wine, which sets WINE_TIER_WINE and WINE_TIER_PREFIX";

// ---- Every settings file, in text and in JSON, read where it lies ----

const std::map<std::string, Outcome>& FileOutcomes() {
  static const std::map<std::string, Outcome> outcomes = [] {
    const wine_tier::Session* session = wine_tier::GetSession();
    if (session == nullptr) return std::map<std::string, Outcome>{};
    std::vector<Job> jobs;
    for (const auto& f : datcheck_inputs::SettingsFiles(SOURCE_DIR)) {
      std::vector<std::string> args;
      if (!f.kind.empty()) args.push_back(f.kind);
      args.push_back(f.path.filename().string());
      const std::string name = datcheck_inputs::TestName(f.path);
      const fs::path dir = f.path.parent_path();
      jobs.push_back({name, dir, dir, args});
      args.insert(args.begin(), "--json");
      jobs.push_back({name + "_Json", dir, dir, args});
    }
    return RunBoth(*session, jobs);
  }();
  return outcomes;
}

class DatcheckFilesUnderWine : public ::testing::TestWithParam<datcheck_inputs::SettingsFile> {};

TEST_P(DatcheckFilesUnderWine, ReadsTheFileAsTheNativeBuildDoes) {
  if (wine_tier::GetSession() == nullptr) GTEST_SKIP() << kNoWine;
  const std::string name = datcheck_inputs::TestName(GetParam().path);
  {
    SCOPED_TRACE("text");
    ExpectSame(FileOutcomes().at(name));
  }
  SCOPED_TRACE("--json");
  ExpectSame(FileOutcomes().at(name + "_Json"));
}

INSTANTIATE_TEST_SUITE_P(Files, DatcheckFilesUnderWine,
                         ::testing::ValuesIn(datcheck_inputs::SettingsFiles(SOURCE_DIR)),
                         [](const auto& info) {
                           return datcheck_inputs::TestName(info.param.path);
                         });

// ---- --fix on a file of every encoding: the same words and bytes ----

fs::path FixDir(const wine_tier::Session& session, const fs::path& file, const char* side) {
  return session.prefix / "drive_c" / "fix" / datcheck_inputs::TestName(file) / side;
}

const std::map<std::string, Outcome>& FixOutcomes() {
  static const std::map<std::string, Outcome> outcomes = [] {
    const wine_tier::Session* session = wine_tier::GetSession();
    if (session == nullptr) return std::map<std::string, Outcome>{};
    std::vector<Job> jobs;
    for (const fs::path& file : datcheck_inputs::FixFiles(SOURCE_DIR)) {
      const fs::path native_dir = FixDir(*session, file, "native");
      const fs::path wine_dir = FixDir(*session, file, "wine");
      for (const fs::path& dir : {native_dir, wine_dir}) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::copy_file(file, dir / file.filename());
      }
      jobs.push_back({datcheck_inputs::TestName(file),
                      native_dir,
                      wine_dir,
                      {"--fix", file.filename().string()}});
    }
    return RunBoth(*session, jobs);
  }();
  return outcomes;
}

class DatcheckFixUnderWine : public ::testing::TestWithParam<fs::path> {};

TEST_P(DatcheckFixUnderWine, RewritesTheFileAsTheNativeBuildDoes) {
  const wine_tier::Session* session = wine_tier::GetSession();
  if (session == nullptr) GTEST_SKIP() << kNoWine;
  const fs::path& file = GetParam();
  ExpectSame(FixOutcomes().at(datcheck_inputs::TestName(file)));
  // The same files beside it afterwards (FILE.orig), holding the same bytes.
  const fs::path native_dir = FixDir(*session, file, "native");
  const fs::path wine_dir = FixDir(*session, file, "wine");
  std::map<std::string, std::string> native_files, wine_files;
  for (const auto& e : fs::directory_iterator(native_dir))
    native_files[e.path().filename().string()] = ReadFile(e.path());
  for (const auto& e : fs::directory_iterator(wine_dir))
    wine_files[e.path().filename().string()] = ReadFile(e.path());
  EXPECT_EQ(wine_files, native_files);
}

INSTANTIATE_TEST_SUITE_P(Encodings, DatcheckFixUnderWine,
                         ::testing::ValuesIn(datcheck_inputs::FixFiles(SOURCE_DIR)),
                         [](const auto& info) { return datcheck_inputs::TestName(info.param); });

// ---- --game on the synthetic programs ----

const std::map<std::string, Outcome>& GameOutcomes() {
  static const std::map<std::string, Outcome> outcomes = [] {
    const wine_tier::Session* session = wine_tier::GetSession();
    if (session == nullptr) return std::map<std::string, Outcome>{};
    std::vector<Job> jobs;
    for (const game_programs::Case& c : game_programs::Cases()) {
      const fs::path dir = session->prefix / "drive_c" / "game" / c.title;
      std::vector<std::string> args = game_programs::PlaceProgram(c, dir);
      jobs.push_back({c.title, dir, dir, args});
      args.insert(args.begin(), "--json");
      jobs.push_back({c.title + "_Json", dir, dir, args});
    }
    return RunBoth(*session, jobs);
  }();
  return outcomes;
}

class DatcheckGameUnderWine : public ::testing::TestWithParam<game_programs::Case> {};

TEST_P(DatcheckGameUnderWine, GivesTheTablesVerdictsAsTheNativeBuild) {
  if (wine_tier::GetSession() == nullptr) GTEST_SKIP() << kNoWine;
  const game_programs::Case& c = GetParam();
  Outcome text = GameOutcomes().at(c.title);
  text.wine.out = game_programs::SeasonPathWithSlashes(text.wine.out);
  ExpectSame(text);
  // The JSON holds the season file's path with the system's separator:
  // compared through the table's verdicts.
  const Outcome& json = GameOutcomes().at(c.title + "_Json");
  ASSERT_FALSE(json.wine.timed_out) << json.wine.err;
  EXPECT_EQ(json.wine.status, json.native.status);
  game_programs::ExpectReport(c, json.wine.status, json.wine.out);
}

INSTANTIATE_TEST_SUITE_P(Programs, DatcheckGameUnderWine,
                         ::testing::ValuesIn(game_programs::Cases()),
                         [](const auto& info) { return info.param.title; });

// ---- --install on the table of installations ----

// Each installation is built in a folder of its own under the prefix's drive
// C, and both programs run there bound by file permissions, so that the
// unreadable folder is unreadable to them. The reports must be the same,
// paths written with the system's separator made alike.
fs::path InstallDir(const wine_tier::Session& session, const installations::Installation& i) {
  return session.prefix / "drive_c" / "install" / i.title;
}

const std::map<std::string, Outcome>& InstallOutcomes() {
  static const std::map<std::string, Outcome> outcomes = [] {
    std::map<std::string, Outcome> out;
    const wine_tier::Session* session = wine_tier::GetSession();
    if (session == nullptr) return out;
    std::vector<std::unique_ptr<installations::Built>> built;
    std::vector<std::function<void()>> runs;
    for (const installations::Installation& i : installations::Installations()) {
      const fs::path dir = InstallDir(*session, i);
      fs::create_directories(dir);
      built.push_back(std::make_unique<installations::Built>(i, dir));
      for (const bool json : {false, true}) {
        std::vector<std::string> args = {"--install", "game"};
        if (json) args.push_back("--json");
        Outcome* o = &out[i.title + (json ? "_Json" : "")];
        runs.push_back([session, dir, args, o] {
          o->native = wine_tier::RunNativeProgram(dir, DATCHECK_PATH, args, 120, true);
          o->wine = wine_tier::RunWindowsProgram(
              *session, dir, wine_tier::WindowsPath(*session, PLUGIN_DLL_DIR "/datcheck.exe"), args,
              120, true);
        });
      }
    }
    wine_tier::RunInParallel(runs, std::max(2u, std::thread::hardware_concurrency()));
    return out;  // the installations go with built
  }();
  return outcomes;
}

class DatcheckInstallUnderWine : public ::testing::TestWithParam<installations::Installation> {};

TEST_P(DatcheckInstallUnderWine, GivesTheTablesWarningsAsTheNativeBuild) {
  if (wine_tier::GetSession() == nullptr) GTEST_SKIP() << kNoWine;
  const installations::Installation& i = GetParam();
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    const Outcome& o = InstallOutcomes().at(i.title + (json ? "_Json" : ""));
    ASSERT_FALSE(o.wine.timed_out) << o.wine.err;
    const std::string wine_out = installations::WithSlashes(WithoutCr(o.wine.out), json);
    if (json) installations::ExpectReport(i, o.wine.status, wine_out);
    EXPECT_EQ(o.wine.status, o.native.status);
    EXPECT_EQ(wine_out, installations::WithSlashes(o.native.out, json));
  }
}

INSTANTIATE_TEST_SUITE_P(Installations, DatcheckInstallUnderWine,
                         ::testing::ValuesIn(installations::Installations()),
                         [](const auto& info) { return info.param.title; });

// A game's folder with a face pack of 50,000 pictures, a third in faces and
// the rest in 50 folders below it, beside the program, season_year_b.dll and
// both settings files: datcheck.exe finds them, with no warning, as the
// native build does. The time of each run is recorded, not judged (the
// benchmark has the speed).
TEST(DatcheckInstallUnderWine, AFacePackOf50000Files) {
  const wine_tier::Session* session = wine_tier::GetSession();
  if (session == nullptr) GTEST_SKIP() << kNoWine;
  const installations::Installation face_pack = {
      "face_pack_50000",
      [](const fs::path& game) {
        installations::RightForBuildB(game);
        installations::FacePack(game / "faces", 16700);
        for (int i = 0; i < 50; ++i)
          installations::FacePack(game / "faces" / ("pack" + std::to_string(i)), 666);
      },
      {},
      0,
      {},
      false,
      {"char_tables.dll", "reserve_names.dll", "season_year_b.dll", "plugins/reservenames.dat",
       "plugins/season.dat"}};
  const fs::path dir = InstallDir(*session, face_pack);
  fs::create_directories(dir);
  const installations::Built built(face_pack, dir);
  const std::vector<std::string> args = {"--install", "game", "--json"};
  auto timed = [](const std::function<wine_tier::RunResult()>& run, const char* what) {
    const auto start = std::chrono::steady_clock::now();
    wine_tier::RunResult result = run();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    ::testing::Test::RecordProperty(std::string(what) + "_ms", std::to_string(ms));
    std::printf("[          ] %s: %lld ms\n", what, static_cast<long long>(ms));
    return result;
  };
  const wine_tier::RunResult native =
      timed([&] { return wine_tier::RunNativeProgram(dir, DATCHECK_PATH, args, 120); }, "native");
  const wine_tier::RunResult wine = timed(
      [&] {
        return wine_tier::RunWindowsProgram(
            *session, dir, wine_tier::WindowsPath(*session, PLUGIN_DLL_DIR "/datcheck.exe"), args,
            240);
      },
      "wine");
  ASSERT_FALSE(wine.timed_out) << wine.err;
  const std::string wine_out = installations::WithSlashes(WithoutCr(wine.out), true);
  installations::ExpectReport(face_pack, wine.status, wine_out);
  EXPECT_EQ(wine_out, installations::WithSlashes(native.out, true));
  EXPECT_NE(wine_out.find("\"looked_at\":50058,"), std::string::npos);
}

// ---- Game folders named in and outside the ANSI code page, and long ----

// A game folder whose name the locale's ANSI code page spells (Cyrillic
// under 1251), or does not (Greek under 1251, Japanese under 1252), and one
// whose whole path is over 260 units. Each holds build B with its plug-ins
// and both settings files. datcheck.exe gets the folder as a path relative
// to the current folder and as a whole one, for the single-file check,
// --install and --game, and must print what the native build prints of the
// same folder (the folders above it and the separators made alike): the
// wide calls reach every name, whatever the code page.
struct NamedFolder {
  std::string title;
  std::string locale;  // the Unix locale Wine runs in ("" the C locale: 1252)
  std::string name;    // the game folder, UTF-8; '/' between folders
};

void PrintTo(const NamedFolder& f, std::ostream* os) { *os << f.title; }

std::vector<NamedFolder> NamedFolders() {
  std::string long_name;
  for (int i = 0; i < 5; ++i)
    long_name += (i ? "/" : "") + std::string("folder_") + std::string(55, 'a' + i);
  return {
      {"cyrillic_in_1251", "ru_RU.UTF-8", "\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0 Colvane"},
      {"greek_outside_1251", "ru_RU.UTF-8",
       "\xCE\xA0\xCE\xB1\xCE\xB9\xCF\x87\xCE\xBD\xCE\xAF\xCE\xB4\xCE\xB9"},
      {"japanese_outside_1252", "en_US.UTF-8", "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0"},
      {"over_260_units", "", long_name},
  };
}

// The command lines of one folder: each check with the folder relative to
// the current one and whole. Native paths use '/', Windows ones '\'.
std::vector<std::vector<std::string>> FolderCommandLines(const std::string& folder,
                                                         const std::string& separator) {
  return {{folder + separator + "plugins" + separator + "reservenames.dat"},
          {"--json", "--install", folder},
          {"--game", folder + separator + "Colvane.exe"}};
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; !from.empty() && (at = text.find(from, at)) != std::string::npos;
       at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

struct FolderRuns {
  std::vector<std::string> commands;  // what each run was, for the messages
  std::vector<Outcome> outcomes;
  std::string wine_root, native_root;  // the folder above the game folder, as each got it
};

const std::map<std::string, FolderRuns>& FolderOutcomes() {
  static const std::map<std::string, FolderRuns> outcomes = [] {
    std::map<std::string, FolderRuns> out;
    const wine_tier::Session* session = wine_tier::GetSession();
    if (session == nullptr) return out;
    std::vector<std::function<void()>> runs;
    for (const NamedFolder& f : NamedFolders()) {
      if (!f.locale.empty() && !wine_tier::LocaleInstalled(f.locale)) continue;
      const fs::path root = session->prefix / "drive_c" / "named" / f.title;
      const fs::path game = root / fs::u8path(f.name);
      fs::create_directories(game);
      installations::RightForBuildB(game);
      FolderRuns& r = out[f.title];
      r.wine_root = wine_tier::WindowsPath(*session, root);
      r.native_root = root.string();
      const std::string windows_name = Replaced(f.name, "/", "\\");
      std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> lines;
      for (const bool whole : {false, true}) {
        const auto native = FolderCommandLines(whole ? game.string() : f.name, "/");
        const auto wine =
            FolderCommandLines(whole ? r.wine_root + "\\" + windows_name : windows_name, "\\");
        for (std::size_t i = 0; i < native.size(); ++i) {
          lines.emplace_back(native[i], wine[i]);
          std::string command = whole ? "whole:" : "relative:";
          for (const std::string& arg : wine[i]) command += " " + arg;
          r.commands.push_back(command);
        }
      }
      r.outcomes.resize(lines.size());  // no longer moves: the runs hold its elements
      for (std::size_t i = 0; i < lines.size(); ++i) {
        Outcome* o = &r.outcomes[i];
        runs.push_back([session, root, locale = f.locale, line = lines[i], o] {
          o->native = wine_tier::RunNativeProgram(root, DATCHECK_PATH, line.first);
          o->wine = wine_tier::RunWindowsProgramInLocale(
              *session, locale, root,
              wine_tier::WindowsPath(*session, PLUGIN_DLL_DIR "/datcheck.exe"), line.second);
        });
      }
    }
    wine_tier::RunInParallel(runs, std::max(2u, std::thread::hardware_concurrency()));
    return out;
  }();
  return outcomes;
}

class DatcheckNamedFoldersUnderWine : public ::testing::TestWithParam<NamedFolder> {};

TEST_P(DatcheckNamedFoldersUnderWine, ReachesTheFolderAsTheNativeBuildDoes) {
  if (wine_tier::GetSession() == nullptr) GTEST_SKIP() << kNoWine;
  const NamedFolder& f = GetParam();
  if (!f.locale.empty() && !wine_tier::LocaleInstalled(f.locale))
    GTEST_SKIP() << "the locale " << f.locale << " is not installed (scripts/setup.sh)";
  const FolderRuns& r = FolderOutcomes().at(f.title);
  for (std::size_t i = 0; i < r.outcomes.size(); ++i) {
    SCOPED_TRACE(r.commands[i]);
    const Outcome& o = r.outcomes[i];
    ASSERT_FALSE(o.wine.timed_out) << o.wine.err;
    EXPECT_EQ(o.wine.status, o.native.status) << "Wine's stderr:\n" << o.wine.err;
    const bool json = o.wine.out.starts_with("{");
    std::string wine = WithoutCr(o.wine.out);
    std::string wine_root = r.wine_root;
    if (json) wine_root = Replaced(wine_root, "\\", "\\\\");
    wine = installations::WithSlashes(Replaced(wine, wine_root, "ROOT"), json);
    // The text reports wrap at 79 columns, so where a line breaks depends on
    // how long the root folder's name is, which differs between the runs.
    EXPECT_EQ(datcheck_test::Joined(wine),
              datcheck_test::Joined(Replaced(o.native.out, r.native_root, "ROOT")));
    EXPECT_NE(o.native.out.find(f.name.substr(0, f.name.find('/'))), std::string::npos)
        << o.native.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, DatcheckNamedFoldersUnderWine,
                         ::testing::ValuesIn(NamedFolders()),
                         [](const auto& info) { return info.param.title; });

// ---- "ANSI" files in the player's own code page ----

// datcheck.exe in the locale of a Russian, Polish, Japanese and Western
// system, where Wine's ANSI code page is 1251, 1250, 932 and 1252, on the
// files saved in them: with no --codepage it reads each in the system's code
// page and says (in text and JSON) and writes with --fix what the native
// test's table says of the file in that code page, and all it prints is what
// the native build prints given --codepage N, but for that option in the
// command it suggests. A Japanese file read as Cyrillic because the player
// said so: --codepage overrides the system's.
struct LocaleRow {
  std::string title;
  std::string locale;
  std::string file;                         // under tests/datcheck/files
  std::vector<std::string> wine_options;    // datcheck.exe's
  std::vector<std::string> native_options;  // the native build's, and the table's row
};

void PrintTo(const LocaleRow& r, std::ostream* os) { *os << r.title; }

const std::vector<LocaleRow>& LocaleRows() {
  static const std::vector<LocaleRow> rows = {
      {"cyrillic_in_ru_RU",
       "ru_RU.UTF-8",
       "ansi_cyrillic/reservenames.dat",
       {},
       {"--codepage", "1251"}},
      {"cyrillic_in_en_US", "en_US.UTF-8", "ansi_cyrillic/reservenames.dat", {}, {}},
      {"polish_in_pl_PL",
       "pl_PL.UTF-8",
       "ansi_polish/reservenames.dat",
       {},
       {"--codepage", "1250"}},
      {"polish_in_en_US", "en_US.UTF-8", "ansi_polish/reservenames.dat", {}, {}},
      {"japanese_in_ja_JP",
       "ja_JP.UTF-8",
       "ansi_japanese/reservenames.dat",
       {},
       {"--codepage", "932"}},
      {"japanese_in_en_US", "en_US.UTF-8", "ansi_japanese/reservenames.dat", {}, {}},
      {"japanese_as_1251_in_ja_JP",
       "ja_JP.UTF-8",
       "ansi_japanese/reservenames.dat",
       {"--codepage", "1251"},
       {"--codepage", "1251"}},
      {"polish_season_in_pl_PL",
       "pl_PL.UTF-8",
       "unicode_polish/season.dat",
       {},
       {"--codepage", "1250"}},
  };
  return rows;
}

const code_page_cases::Case& TableRow(const LocaleRow& r) {
  for (const code_page_cases::Case& c : code_page_cases::kCases)
    if (c.file == r.file && c.options == r.native_options) return c;
  throw std::logic_error("no row of the table for " + r.title);
}

// What one side printed for each command line (text, --json, --fix), and
// the files in its folder afterwards.
struct LocaleSide {
  wine_tier::RunResult text, json, fix;
  std::map<std::string, std::string> files;
};

std::map<std::string, std::string> FolderFiles(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir))
    files[e.path().filename().string()] = ReadFile(e.path());
  return files;
}

const std::map<std::string, std::pair<LocaleSide, LocaleSide>>& LocaleOutcomes() {
  static const std::map<std::string, std::pair<LocaleSide, LocaleSide>> outcomes = [] {
    std::map<std::string, std::pair<LocaleSide, LocaleSide>> out;
    const wine_tier::Session* session = wine_tier::GetSession();
    if (session == nullptr) return out;
    std::vector<std::function<void()>> runs;
    for (const LocaleRow& r : LocaleRows()) {
      if (!wine_tier::LocaleInstalled(r.locale)) continue;
      const fs::path source = fs::path(SOURCE_DIR) / "tests/datcheck/files" / r.file;
      const std::string name = source.filename().string();
      auto& [native, wine] = out[r.title];
      for (const bool windows : {false, true}) {
        const fs::path dir =
            session->prefix / "drive_c" / "locale" / r.title / (windows ? "wine" : "native");
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::copy_file(source, dir / name);
        LocaleSide* side = windows ? &wine : &native;
        runs.push_back([session, r, name, dir, windows, side] {
          auto run = [&](const std::vector<std::string>& first) {
            std::vector<std::string> args = first;
            const auto& options = windows ? r.wine_options : r.native_options;
            args.insert(args.end(), options.begin(), options.end());
            args.push_back(name);
            return windows
                       ? wine_tier::RunWindowsProgramInLocale(
                             *session, r.locale, dir,
                             wine_tier::WindowsPath(*session, PLUGIN_DLL_DIR "/datcheck.exe"), args)
                       : wine_tier::RunNativeProgram(dir, DATCHECK_PATH, args);
          };
          side->text = run({});
          side->json = run({"--json"});
          side->fix = run({"--fix"});
          side->files = FolderFiles(dir);
        });
      }
    }
    wine_tier::RunInParallel(runs, std::max(2u, std::thread::hardware_concurrency()));
    return out;
  }();
  return outcomes;
}

class DatcheckInTheLocaleUnderWine : public ::testing::TestWithParam<LocaleRow> {};

TEST_P(DatcheckInTheLocaleUnderWine, ReadsAndFixesAnsiInTheSystemsCodePage) {
  if (wine_tier::GetSession() == nullptr) GTEST_SKIP() << kNoWine;
  const LocaleRow& r = GetParam();
  if (!wine_tier::LocaleInstalled(r.locale))
    GTEST_SKIP() << "the locale " << r.locale << " is not installed (scripts/setup.sh)";
  const code_page_cases::Case& c = TableRow(r);
  const auto& [native, wine] = LocaleOutcomes().at(r.title);
  // The system's own code page goes without --codepage in the command the
  // verdict suggests.
  const std::string option = r.wine_options.empty() && !r.native_options.empty()
                                 ? "--codepage " + r.native_options[1] + " "
                                 : "";
  using datcheck_test::Joined;
  {
    SCOPED_TRACE("text");
    ASSERT_FALSE(wine.text.timed_out) << wine.text.err;
    EXPECT_EQ(wine.text.status, 1) << wine.text.err;
    EXPECT_NE(Joined(WithoutCr(wine.text.out)).find(Joined(Replaced(c.verdict, option, ""))),
              std::string::npos)
        << wine.text.out;
    EXPECT_EQ(WithoutCr(wine.text.out), Replaced(native.text.out, option, ""));
    EXPECT_EQ(wine.text.status, native.text.status);
  }
  {
    SCOPED_TRACE("--json");
    ASSERT_FALSE(wine.json.timed_out) << wine.json.err;
    test_support::Json doc;
    ASSERT_TRUE(test_support::ParseJson(WithoutCr(wine.json.out), &doc)) << wine.json.out;
    EXPECT_EQ(doc["encoding"].string, c.json_encoding);
    EXPECT_EQ(doc["code_page"].number, c.json_code_page);
    if (c.json_doubt == nullptr)
      EXPECT_EQ(doc["code_page_doubt"].type, test_support::Json::Type::kNull);
    else
      EXPECT_EQ(doc["code_page_doubt"].string, c.json_doubt);
    EXPECT_EQ(WithoutCr(wine.json.out), Replaced(native.json.out, option, ""));
    EXPECT_EQ(wine.json.status, native.json.status);
  }
  SCOPED_TRACE("--fix");
  ASSERT_FALSE(wine.fix.timed_out) << wine.fix.err;
  EXPECT_EQ(wine.fix.status, c.fix_status) << wine.fix.err;
  EXPECT_NE(
      Joined(c.fix_status == 2 ? wine.fix.err : WithoutCr(wine.fix.out)).find(Joined(c.fix_says)),
      std::string::npos)
      << wine.fix.out << wine.fix.err;
  EXPECT_EQ(WithoutCr(wine.fix.out), native.fix.out);
  EXPECT_EQ(wine.fix.status, native.fix.status);
  const std::string name = fs::path(r.file).filename().string();
  const std::string original = ReadFile(fs::path(SOURCE_DIR) / "tests/datcheck/files" / r.file);
  if (c.fix_status != 0) {
    EXPECT_EQ(wine.files, (std::map<std::string, std::string>{{name, original}}));
  } else if (c.fixed) {
    EXPECT_EQ(wine.files,
              (std::map<std::string, std::string>{{name, *c.fixed}, {name + ".orig", original}}));
  }
  EXPECT_EQ(wine.files, native.files);
}

INSTANTIATE_TEST_SUITE_P(Locales, DatcheckInTheLocaleUnderWine, ::testing::ValuesIn(LocaleRows()),
                         [](const auto& info) { return info.param.title; });

}  // namespace
