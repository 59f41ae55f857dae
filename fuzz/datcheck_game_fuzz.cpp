// libFuzzer target of datcheck --game: the whole report a player reads, as
// text and as JSON, on a fuzzed program file. The input's first byte says
// under which name the file lies (the game, editor 13, another editor, a
// program no plug-in acts in, with or without --as) and whether a
// plugins/season.dat lies beside it; the rest is the file. Whatever the
// bytes: the report is made (exit 0) or refused with a reason (exit 2),
// nothing crashes, the JSON parses under the tests' strict reader (every
// string well-formed UTF-8) and says the same as the report, and the text
// and the reason are well-formed UTF-8 too.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "datcheck/game.h"
#include "datcheck/game_json.h"
#include "datcheck/game_text.h"
#include "datcheck/settings_json.h"
#include "datcheck/settings_text.h"
#include "fuzz_input_file.h"
#include "support/json_reader.h"

namespace {

struct Naming {
  const char* file;
  std::optional<datcheck::ProgramRole> as;
  std::size_t plugins;  // that act in it
};

constexpr Naming kNamings[] = {
    {"Colvane.exe", std::nullopt, 4},
    {"EdColvane13.exe", std::nullopt, 2},
    {"EdColvane.exe", std::nullopt, 2},
    {"Launcher.exe", std::nullopt, 0},
    {"Launcher.exe", datcheck::ProgramRole::kGame, 4},
    {"Colvane.exe", datcheck::ProgramRole::kEditor, 2},
    {".colvane.exe", std::nullopt, 4},
    {"EdColvane14.exe", std::nullopt, 2},
};

// A folder of the process's own, in memory where the system has it, holding
// the program and, as the input asks, plugins/season.dat beside it.
const std::string& Folder() {
  static const std::string folder = [] {
    const char* dir = std::getenv("FUZZ_INPUT_DIR");
    if (dir == nullptr) dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string path = std::string(dir) + "/datcheck_game_" + std::to_string(getpid());
    mkdir(path.c_str(), 0700);
    mkdir((path + "/plugins").c_str(), 0700);
    return path;
  }();
  static const bool removed_at_exit = [] {
    std::atexit([] {
      std::remove((folder + "/plugins/season.dat").c_str());
      std::remove((folder + "/plugins").c_str());
      for (const Naming& n : kNamings) std::remove((folder + "/" + n.file).c_str());
      std::remove(folder.c_str());
    });
    return true;
  }();
  (void)removed_at_exit;
  return folder;
}

void Write(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Naming& naming = kNamings[data[0] & 7];
  const std::string season = Folder() + "/plugins/season.dat";
  if ((data[0] & 8) != 0) {
    const char year[] = "SEASON_START_YEAR 1999\r\n";
    Write(season, reinterpret_cast<const std::uint8_t*>(year), sizeof year - 1);
  } else {
    std::remove(season.c_str());
  }
  const std::string path = Folder() + "/" + naming.file;
  Write(path, data + 1, size - 1);

  const datcheck::ProgramReport report = datcheck::CheckProgram(path, naming.as);
  const int status = datcheck::ExitStatus(report);
  fuzz::Check(status == 0 || status == 2, "exit status 0 or 2");
  fuzz::Check((status == 2) == !report.error.empty(), "a reason exactly when refused");
  fuzz::Check(test_support::IsUtf8(report.error), "the reason is UTF-8");
  if (status == 0) {
    fuzz::Check(report.plugins.size() == naming.plugins, "the plug-ins that act in it");
    fuzz::Check(test_support::IsUtf8(datcheck::TextProgram(report)), "the text is UTF-8");
  }

  test_support::Json json;
  fuzz::Check(test_support::ParseJson(datcheck::JsonProgram(report), &json),
              "the JSON parses, every string UTF-8");
  fuzz::Check(json["exit"].number == status, "the JSON's exit status");
  fuzz::Check(json["error"].string == report.error, "the JSON's reason");
  fuzz::Check(json["plugins"].items.size() == report.plugins.size(), "the JSON's plug-ins");
  for (std::size_t i = 0; i < report.plugins.size(); ++i)
    fuzz::Check(json["plugins"].items[i]["sites"].items.size() == report.plugins[i].sites.size(),
                "the JSON's places");
  return 0;
}
