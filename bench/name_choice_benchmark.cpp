// The name choice behind the game's hook (team lookup, country lookup and
// FormatReserveName, as ReserveNameInGame does them) with lists of 0, 1,000
// and 100,000 entries of each kind: a team entry found first or last, and a
// miss whose country pattern is the last country entry.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "reserve_names/reserve_name_hooks.h"

using hostpatch::HostAddress;

namespace {

constexpr HostAddress kClub = 0x10000000;
constexpr HostAddress kClubName = kClub + 0x800;
constexpr HostAddress kGameData = 0x3124000;  // the flag and the two result buffers

// The game's memory the routine touches, in two native blocks.
struct GameMemory {
  std::vector<std::uint8_t> club = std::vector<std::uint8_t>(0x1000);
  std::vector<std::uint8_t> data = std::vector<std::uint8_t>(0x2000);

  static void* At(void* context, HostAddress address) {
    auto& m = *static_cast<GameMemory*>(context);
    return address >= kClub ? &m.club[address - kClub] : &m.data[address - kGameData];
  }
  static std::uint32_t NoRoutine(void*, HostAddress, HostAddress) { return 0; }
};

enum class Lookup { kTeamFirst, kTeamLast, kMiss };

ReserveNameEntry Entry(std::int32_t id, const char16_t* name) {
  ReserveNameEntry entry{id, {}};
  std::memcpy(entry.name, name, (std::char_traits<char16_t>::length(name) + 1) * sizeof(char16_t));
  return entry;
}

void NameChoice(benchmark::State& state, std::size_t entries, Lookup lookup) {
  constexpr std::int32_t kFirstTeam = 0x10000;
  constexpr std::uint8_t kCountry = 14;
  ReserveNameList countries, teams;
  for (std::size_t i = 0; i < entries; ++i) {
    const auto n = static_cast<std::int32_t>(i);
    teams.Append(Entry(kFirstTeam + n, u"Harbour Town Colts"));
    // Only the last country entry can match: the others are out of 8-bit range.
    countries.Append(Entry(i + 1 == entries ? kCountry : 256 + n, u"%s B"));
  }
  const std::int32_t team = lookup == Lookup::kTeamFirst ? kFirstTeam
                            : lookup == Lookup::kTeamLast
                                ? kFirstTeam + static_cast<std::int32_t>(entries) - 1
                                : -1;
  GameMemory memory;
  std::memcpy(&memory.club[0xF0], &team, sizeof team);
  memory.club[0xEA] = kCountry;
  std::memcpy(&memory.club[kClubName - kClub], u"Easton", sizeof u"Easton");
  const ReserveHost host{&memory, GameMemory::At, GameMemory::NoRoutine};

  const std::u16string expected = lookup != Lookup::kMiss ? u"Harbour Town Colts"
                                  : entries == 0          ? u"Easton Res"
                                                          : u"Easton B";
  if (ReserveNameInGame(host, countries, teams, kClub, kClubName) != expected) {
    state.SkipWithError("unexpected name");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(ReserveNameInGame(host, countries, teams, kClub, kClubName));
}

BENCHMARK_CAPTURE(NameChoice, 0_entries_miss, 0, Lookup::kMiss);
BENCHMARK_CAPTURE(NameChoice, 1000_entries_team_hit_first, 1000, Lookup::kTeamFirst);
BENCHMARK_CAPTURE(NameChoice, 1000_entries_team_hit_last, 1000, Lookup::kTeamLast);
BENCHMARK_CAPTURE(NameChoice, 1000_entries_miss_country_pattern, 1000, Lookup::kMiss);
BENCHMARK_CAPTURE(NameChoice, 100000_entries_team_hit_first, 100000, Lookup::kTeamFirst);
BENCHMARK_CAPTURE(NameChoice, 100000_entries_team_hit_last, 100000, Lookup::kTeamLast);
BENCHMARK_CAPTURE(NameChoice, 100000_entries_miss_country_pattern, 100000, Lookup::kMiss);

}  // namespace
