// The two settings readers on large generated files, each beside a plain
// line-by-line read of the same bytes in the same run. The counter "ratio" is
// the reader's time over the plain read's: what parsing costs on top of I/O.
#include <benchmark/benchmark.h>
#include <stdio.h>  // getline
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "reserve_names_file.h"
#include "season_settings.h"

namespace {

constexpr int kNamesLines = 100'000;
constexpr int kSeasonLines = 10'000;

// A names file as a large league might have it: mostly entries, some remarks,
// some names with characters beyond ASCII.
std::string NamesFile(int lines) {
  std::string text;
  char line[128];
  for (int i = 0; i < lines; ++i) {
    if (i % 10 == 0)
      std::snprintf(line, sizeof line,
                    "# clubs of region %d, reserve teams as the league names them\n", i);
    else if (i % 2 == 1)
      std::snprintf(line, sizeof line, "COUNTRY %d \"%%s Reserves %d\"\n", i % 256, i);
    else
      std::snprintf(line, sizeof line, "TEAM %X \"Club R\xC3\xA9serve %d\"\n", 0x10000 + i, i);
    text += line;
  }
  return text;
}

// A season file whose key line comes last, so that the reader reads it all.
std::string SeasonFile(int lines) {
  std::string text;
  char line[128];
  for (int i = 1; i < lines; ++i) {
    std::snprintf(line, sizeof line, "Remark %d: the season starts in the year on the key line.\n",
                  i);
    text += line;
  }
  return text + "SEASON_START_YEAR 2015\n";
}

// The files, generated into a temporary directory when the program starts.
class GeneratedFiles {
 public:
  GeneratedFiles()
      : dir_(std::filesystem::temp_directory_path() /
             ("plugin_benchmark_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
    names_ = Write("reservenames.dat", NamesFile(kNamesLines));
    season_ = Write("season.dat", SeasonFile(kSeasonLines));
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

// The baseline: getline over the same file, touching every line.
std::size_t PlainRead(const std::string& path) {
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

// Times read and the plain read of path alternately in every iteration; the
// benchmark's own time is the reader's.
void ReaderBesidePlainRead(benchmark::State& state, const std::string& path,
                           const std::function<void()>& read) {
  double reader = 0, plain = 0;
  bool plain_first = true;
  for (auto _ : state) {
    using Clock = std::chrono::steady_clock;
    double plain_run = 0, reader_run = 0;
    for (int pass = 0; pass < 2; ++pass) {
      const auto start = Clock::now();
      if ((pass == 0) == plain_first) {
        benchmark::DoNotOptimize(PlainRead(path));
        plain_run = Seconds(Clock::now() - start);
      } else {
        read();
        reader_run = Seconds(Clock::now() - start);
      }
    }
    plain_first = !plain_first;
    plain += plain_run;
    reader += reader_run;
    state.SetIterationTime(reader_run);
  }
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["plain_ms"] = plain / static_cast<double>(state.iterations()) * 1e3;
  state.counters["ratio"] = reader / plain;
}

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
