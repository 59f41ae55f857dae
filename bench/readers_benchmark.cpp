// The two settings readers on large generated files, each beside plain reads
// of the same bytes in the same run. The counter "ratio" is the reader's time
// over a block read with line splitting ("ratio_getline": over getline): what
// parsing costs on top of I/O.
#include <benchmark/benchmark.h>
#include <stdio.h>  // getline
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "generated_settings.h"
#include "reserve_names/reserve_names_file.h"
#include "season_common/season_settings.h"

namespace {

constexpr int kNamesLines = 100'000;
constexpr int kSeasonLines = 10'000;

// The files, generated into a temporary directory when the program starts.
class GeneratedFiles {
 public:
  GeneratedFiles()
      : dir_(std::filesystem::temp_directory_path() /
             ("plugin_benchmark_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
    names_ = Write("reservenames.dat", bench::NamesFile(kNamesLines));
    season_ = Write("season.dat", bench::SeasonFile(kSeasonLines));
  }
  ~GeneratedFiles() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  GeneratedFiles(const GeneratedFiles&) = delete;
  GeneratedFiles& operator=(const GeneratedFiles&) = delete;

  const std::string& names() const { return names_; }
  const std::string& season() const { return season_; }

 private:
  std::string Write(const char* name, const std::string& bytes) {
    const std::filesystem::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  std::filesystem::path dir_;
  std::string names_, season_;
};

const GeneratedFiles kFiles;

// The baseline the figures use: the same file read in 64 KiB blocks,
// its lines found with memchr (a line across two blocks counts once), every
// line's length taken.
std::size_t PlainBlockRead(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) std::abort();
  static char block[1 << 16];
  std::size_t total = 0, lines = 0, n;
  while ((n = std::fread(block, 1, sizeof block, file)) != 0) {
    const char* p = block;
    const char* const end = block + n;
    while (const auto* feed = static_cast<const char*>(std::memchr(p, '\n', end - p))) {
      total += static_cast<std::size_t>(feed - p);
      ++lines;
      p = feed + 1;
    }
    total += static_cast<std::size_t>(end - p);
  }
  std::fclose(file);
  return total + lines;
}

// A second baseline: getline over the same file, touching every line.
std::size_t PlainGetline(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) std::abort();
  char* line = nullptr;
  std::size_t capacity = 0, total = 0;
  ssize_t n;
  while ((n = getline(&line, &capacity, file)) != -1) total += static_cast<std::size_t>(n);
  std::free(line);
  std::fclose(file);
  return total;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Times the reader and both plain reads of path in every iteration, in an
// order that rotates; the benchmark's own time is the reader's. The ratios
// take each one's fastest run, which other work on a shared machine disturbs
// least.
void ReaderBesidePlainRead(benchmark::State& state, const std::string& path,
                           const std::function<void()>& read) {
  using Clock = std::chrono::steady_clock;
  double best[3] = {1e9, 1e9, 1e9};  // reader, block read, getline
  int first = 0;
  for (auto _ : state) {
    double run[3] = {};
    for (int k = 0; k < 3; ++k) {
      const int which = (first + k) % 3;
      const auto start = Clock::now();
      if (which == 0)
        read();
      else if (which == 1)
        benchmark::DoNotOptimize(PlainBlockRead(path));
      else
        benchmark::DoNotOptimize(PlainGetline(path));
      run[which] = Seconds(Clock::now() - start);
    }
    first = (first + 1) % 3;
    for (int k = 0; k < 3; ++k) best[k] = std::min(best[k], run[k]);
    state.SetIterationTime(run[0]);
  }
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["best_ms"] = best[0] * 1e3;
  state.counters["plain_ms"] = best[1] * 1e3;
  state.counters["ratio"] = best[0] / best[1];
  state.counters["getline_ms"] = best[2] * 1e3;
  state.counters["ratio_getline"] = best[0] / best[2];
}

// As the plug-in loads: into empty lists, whose storage the load allocates
// and touches for the first time.
void LoadReserveNames100k(benchmark::State& state) {
  std::size_t entries = 0;
  ReaderBesidePlainRead(state, kFiles.names(), [&] {
    ReserveNameList countries, teams;
    LoadReserveNames(countries, teams, kFiles.names().c_str());
    entries = countries.size() + teams.size();
  });
  if (entries != 90'000) state.SkipWithError("the generated file did not give 90,000 entries");
}
BENCHMARK(LoadReserveNames100k)
    ->Name("LoadReserveNames/100000_lines")
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same load into lists emptied and used again, whose storage is already
// there: the reading and the writing of the entries without the first touch
// of their memory.
void LoadReserveNames100kListsReused(benchmark::State& state) {
  ReserveNameList countries, teams;
  ReaderBesidePlainRead(state, kFiles.names(), [&] {
    countries.clear();
    teams.clear();
    LoadReserveNames(countries, teams, kFiles.names().c_str());
  });
  if (countries.size() + teams.size() != 90'000)
    state.SkipWithError("the generated file did not give 90,000 entries");
}
BENCHMARK(LoadReserveNames100kListsReused)
    ->Name("LoadReserveNames/100000_lines/lists_reused")
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// No reading at all: the file's 90,000 entries, made beforehand, appended to
// empty lists. What any reader pays that keeps them as records of 132 bytes.
void AppendEntries90k(benchmark::State& state) {
  ReserveNameList countries, teams;
  LoadReserveNames(countries, teams, kFiles.names().c_str());
  ReaderBesidePlainRead(state, kFiles.names(), [&] {
    ReserveNameList fresh_countries, fresh_teams;
    for (const ReserveNameEntry& e : countries) fresh_countries.Append(e);
    for (const ReserveNameEntry& e : teams) fresh_teams.Append(e);
    benchmark::DoNotOptimize(fresh_countries.entries);
    benchmark::DoNotOptimize(fresh_teams.entries);
  });
}
BENCHMARK(AppendEntries90k)
    ->Name("AppendEntries/90000_entries")
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void ReadSeasonSettings10k(benchmark::State& state) {
  ReaderBesidePlainRead(state, kFiles.season(), [] {
    SeasonStartYear = kDefaultSeasonStartYear;
    ReadSeasonSettings(kFiles.season().c_str());
  });
  if (SeasonStartYear != 2015) state.SkipWithError("the generated file did not give 2015");
  SeasonStartYear = kDefaultSeasonStartYear;
}
BENCHMARK(ReadSeasonSettings10k)
    ->Name("ReadSeasonSettings/10000_lines")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
