// datcheck --install on a generated game folder the size of a real one, beside
// a plain walk of the same tree in the same run. The folder: the game's
// program (build B), season_year_b.dll, both settings files in plugins, and
// a face pack of 300,000 empty pictures, a third of them in faces itself and
// the rest in 200 folders one level down. The plain walk lists the same
// folders as deep (a readdir loop, names and types only); the counter
// "ratio" is the check's time over the plain walk's, warm cache.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "datcheck/game_programs.h"
#include "datcheck/install.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLooseFaces = 100'000;  // in faces itself
constexpr int kPacks = 200;           // folders in faces
constexpr int kFacesPerPack = 1'000;

void Touch(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  ::close(fd);
}

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The game's folder, generated into a temporary directory when the program
// starts and removed when it ends.
class GameFolder {
 public:
  GameFolder()
      : dir_(fs::temp_directory_path() / ("install_benchmark_" + std::to_string(::getpid()))) {
    const fs::path game = path();
    const std::vector<std::uint8_t> program = game_programs::Bytes(game_programs::GameBuildB(2012));
    Write(game / "Colvane.exe", std::string(program.begin(), program.end()));
    fs::copy_file(fs::path(PLUGIN_DLL_DIR) / "season_year_b.dll", game / "season_year_b.dll");
    Write(game / "plugins/season.dat", "SEASON_START_YEAR 2015\r\n");
    Write(game / "plugins/reservenames.dat", "COUNTRY 14 \"%s B\"\r\n");
    char name[32];
    fs::create_directories(game / "faces");
    for (int i = 0; i < kLooseFaces; ++i) {
      std::snprintf(name, sizeof name, "%06d.png", i);
      Touch(game / "faces" / name);
    }
    for (int p = 0; p < kPacks; ++p) {
      std::snprintf(name, sizeof name, "pack%03d", p);
      const fs::path pack = game / "faces" / name;
      fs::create_directory(pack);
      for (int i = 0; i < kFacesPerPack; ++i) {
        std::snprintf(name, sizeof name, "%04d.png", i);
        Touch(pack / name);
      }
    }
  }
  ~GameFolder() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  GameFolder(const GameFolder&) = delete;
  GameFolder& operator=(const GameFolder&) = delete;

  fs::path path() const { return dir_ / "game"; }

 private:
  fs::path dir_;
};

// The baseline: every folder kInstallLevels deep listed with readdir, each
// entry's name and type looked at, links not followed.
std::size_t PlainWalk(const std::string& folder, int level) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  std::size_t entries = 0;
  while (const dirent* d = ::readdir(dir)) {
    const char* name = d->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    ++entries;
    if (d->d_type == DT_DIR && level < datcheck::kInstallLevels)
      entries += PlainWalk(folder + "/" + name, level + 1);
  }
  ::closedir(dir);
  return entries;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Both in every iteration, in turns; the ratio takes each one's fastest run,
// which other work on a shared machine disturbs least.
void InstallBesidePlainWalk(benchmark::State& state) {
  const GameFolder folder;
  const std::string game = folder.path().string();
  using Clock = std::chrono::steady_clock;
  double best[2] = {1e9, 1e9};  // the check, the plain walk
  datcheck::InstallReport report;
  std::size_t plain_entries = 0;
  int first = 0;
  for (auto _ : state) {
    double run[2] = {};
    for (int k = 0; k < 2; ++k) {
      const int which = (first + k) % 2;
      const auto start = Clock::now();
      if (which == 0)
        report = datcheck::CheckInstallation(game);
      else
        plain_entries = PlainWalk(game, 0);
      run[which] = Seconds(Clock::now() - start);
    }
    first = 1 - first;
    for (int k = 0; k < 2; ++k) best[k] = std::min(best[k], run[k]);
    state.SetIterationTime(run[0]);
  }
  // Program, DLL, plugins and its 2 files, faces and its packs, the pictures.
  const std::size_t entries = 1 + 1 + 1 + 2 + 1 + kPacks + kLooseFaces + kPacks * kFacesPerPack;
  if (report.entries != entries || plain_entries != entries || report.stopped ||
      report.programs.size() != 1 || report.dlls.size() != 1 || report.settings.size() != 2 ||
      !report.warnings.empty())
    state.SkipWithError(
        "--install did not find the program, the DLL and both settings files "
        "among all entries without a warning");
  state.counters["entries"] = static_cast<double>(report.entries);
  state.counters["best_ms"] = best[0] * 1e3;
  state.counters["plain_ms"] = best[1] * 1e3;
  state.counters["ratio"] = best[0] / best[1];
}
BENCHMARK(InstallBesidePlainWalk)
    ->Name("InstallWalk/300000_files")
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
