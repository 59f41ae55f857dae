// How long one DLL takes from a fresh process to the end of its start-up,
// and how fast emulated code runs. Not a test: scripts/bench runs it.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "hostsim/hostsim.h"

namespace {

const std::filesystem::path kFixtures = HOSTSIM_FIXTURE_DIR;
const std::filesystem::path kPlugins = PLUGIN_DLL_DIR;

void LoadAndStartUp(benchmark::State& state, std::filesystem::path dll) {
  for (auto _ : state) {
    hostsim::Process p;
    const hostsim::LoadResult load = p.LoadDll(dll);
    if (!load.ok()) state.SkipWithError(load.error.c_str());
    state.counters["instructions"] = static_cast<double>(load.instructions);
  }
}
BENCHMARK_CAPTURE(LoadAndStartUp, hs_startup, kFixtures / "hs_startup.dll")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadAndStartUp, season_year_a, kPlugins / "season_year_a.dll")
    ->Unit(benchmark::kMillisecond);

// A loop of one jump: the cost of the per-instruction hook.
void InstructionsPerSecond(benchmark::State& state) {
  hostsim::Config config;
  config.instruction_limit = 1'000'000;
  hostsim::Process p(config);
  const hostsim::LoadResult load = p.LoadDll(kFixtures / "hs_conventions.dll");
  const std::uint32_t spins = p.ExportAddress(load.module.base, "spins");
  for (auto _ : state) p.CallCdecl(spins);
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(InstructionsPerSecond)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
