// datcheck.exe, the Windows build of the settings-file checker, under Wine
// prints what the native datcheck prints on the files of the datcheck tests
// and the release package, in text and in JSON, with the same exit status.
// Only line ends may differ: CRLF under Windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
    all.push_back(f);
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

// Every fixture, natively and under Wine, side by side, once.
const std::map<std::string, Outcome>& Outcomes() {
  static const std::map<std::string, Outcome> outcomes = [] {
    std::map<std::string, Outcome> out;
    const wine_tier::Session* session = wine_tier::GetSession();
    if (session == nullptr) return out;
    const std::vector<Fixture> fixtures = Fixtures();
    std::vector<std::function<void()>> jobs;
    for (const Fixture& f : fixtures) {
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
      Outcome* o = &out[f.name];
      jobs.push_back([session, dir, args, o] {
        o->native = wine_tier::RunNativeProgram(dir, DATCHECK_PATH, args);
        o->wine = wine_tier::RunWindowsProgram(
            *session, dir, wine_tier::WindowsPath(*session, PLUGIN_DLL_DIR "/datcheck.exe"), args);
      });
    }
    wine_tier::RunInParallel(jobs, std::max(2u, std::thread::hardware_concurrency()));
    return out;
  }();
  return outcomes;
}

class DatcheckUnderWine : public ::testing::TestWithParam<Fixture> {};

TEST_P(DatcheckUnderWine, PrintsWhatTheNativeBuildPrints) {
  if (wine_tier::GetSession() == nullptr)
    GTEST_SKIP() << "no Wine: run by scripts/wine, which sets WINE_TIER_WINE and WINE_TIER_PREFIX";
  const Outcome& o = Outcomes().at(GetParam().name);
  ASSERT_FALSE(o.wine.timed_out) << o.wine.err;
  EXPECT_EQ(o.wine.status, o.native.status) << "exit status; Wine's stderr:\n" << o.wine.err;
  EXPECT_EQ(WithoutCr(o.wine.out), o.native.out);
  // Messages on stderr carry the C run-time's error text, which differs
  // between glibc and msvcrt; there must be one on both sides or on neither.
  EXPECT_EQ(o.wine.err.find("datcheck:") != std::string::npos,
            o.native.err.find("datcheck:") != std::string::npos)
      << "Wine:\n"
      << o.wine.err << "native:\n"
      << o.native.err;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DatcheckUnderWine, ::testing::ValuesIn(Fixtures()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
