// char_tables.dll in the emulated Windows host: loaded at its preferred base
// and relocated, in the game, the editor and other executables. The expected
// writes come from the oracle (support/oracle.h); the tables' addresses, which
// only the load decides, are checked on their own: in the DLL's writable
// data, each holding as many codes as the oracle says.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/text.h"
#include "hostsim/image.h"
#include "support/expected_writes.h"
#include "support/host_names.h"
#include "support/oracle.h"
#include "support/plugin_run.h"

namespace {

using test_support::PluginRun;
using test_support::SameSteps;

constexpr std::size_t kKinds = std::size(oracle::kCharTableLengths);

// A base well away from the preferred one and from the game's pages, so the
// loader has to apply the DLL's relocations.
constexpr std::uint32_t kOtherBase = 0x30000000;
constexpr std::uint8_t kFill = 0xCC;

PluginRun Load(const char* exe_path, std::optional<std::uint32_t> base = std::nullopt,
               int module_path_fails_from = 0) {
  test_support::PluginLoad load;
  load.dll = "char_tables.dll";
  load.config.exe_path = exe_path;
  load.config.module_path_fails_from = module_path_fails_from;
  load.pages = test_support::CharTablesPages();
  load.base = base;
  PluginRun run = test_support::RunPlugin(load);
  test_support::ExpectCleanLoad(run, load.pages);
  return run;
}

// The tables as the game finds them through the addresses it was given: each
// in the DLL's writable data, with the oracle's number of codes, a zero after
// them where the oracle has one, and together every code of the run once.
std::vector<std::uint32_t> TablesAsTheGameFindsThem(const PluginRun& run) {
  const hostsim::Process& p = *run.process;
  const hostsim::Module& dll = run.load.module;
  const hostsim::Image image = hostsim::ReadImageFile(dll.path);
  const std::vector<std::uint32_t> addresses = test_support::CharTableAddressesGiven(run);
  int seen[256] = {};
  for (std::size_t k = 0; k < kKinds; ++k) {
    SCOPED_TRACE("table " + std::to_string(k + 1));
    const std::uint32_t address = addresses[k];
    const std::uint32_t length = oracle::kCharTableLengths[k];
    const pe::Section* section =
        address - dll.base < dll.size ? image.SectionAt(address - dll.base) : nullptr;
    if (section == nullptr || !(section->characteristics & pe::kSectionWrite) ||
        !p.IsMapped(address + length)) {
      ADD_FAILURE() << common::Hex8(address) << " is not in the DLL's writable data";
      continue;
    }
    const std::vector<std::uint8_t> codes = p.ReadMemory(address, length + 1);
    for (std::uint32_t i = 0; i < length; ++i) ++seen[codes[i]];
    EXPECT_FALSE(std::is_sorted(codes.begin(), codes.begin() + length));
    if (oracle::kCharTableTerminated[k]) {
      EXPECT_EQ(codes[length], 0) << "terminator";
    }
  }
  for (int code = 0; code < 256; ++code)
    EXPECT_EQ(seen[code], code >= oracle::kFirstCharCode && code <= oracle::kLastCharCode ? 1 : 0)
        << "code " << code;
  return addresses;
}

struct LoadCase {
  const char* name;
  std::optional<std::uint32_t> base;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class CharTablesGameTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(CharTablesGameTest, ClearsWritesTheRowsAndHooksThenAnswersLengths) {
  const PluginRun run = Load("C:\\Games\\Colvane.exe", GetParam().base);
  ASSERT_TRUE(run.load.ok()) << run.load.error;
  hostsim::Process& p = *run.process;
  const std::uint32_t base = run.load.module.base;
  if (GetParam().base)
    ASSERT_NE(base, run.load.module.preferred_base);
  else
    ASSERT_EQ(base, run.load.module.preferred_base);

  // Every write, in order, each with its own lift and restore.
  const std::vector<std::uint32_t> tables = TablesAsTheGameFindsThem(run);
  const std::uint32_t routine = test_support::HookTargetInDll(run, oracle::kCharTableLengthSite);
  EXPECT_TRUE(SameSteps(run.host_steps,
                        test_support::WriteSteps(test_support::CharTablesWrites(tables, routine),
                                                 test_support::CharTablesPages())));
  EXPECT_TRUE(p.EventsOf(hostsim::EventType::kMessage).empty());
  EXPECT_TRUE(p.EventsOf(hostsim::EventType::kFile).empty());

  // The ranges hold zeros; their neighbours and the byte after the jump do not.
  for (const oracle::ByteRange& range : oracle::kCharClearedRanges) {
    const std::uint32_t n = range.end - range.first;
    EXPECT_EQ(p.ReadMemory(range.first, n), std::vector<std::uint8_t>(n, 0));
    EXPECT_EQ(p.ReadMemory(range.first - 1, 1)[0], kFill);
    EXPECT_EQ(p.ReadMemory(range.end, 1)[0], kFill);
  }
  EXPECT_EQ(p.ReadMemory(oracle::kCharTableLengthSite + 5, 1)[0], kFill);

  // The game calls its routine: cdecl, the length in EAX, nothing else changed.
  // A kind outside 1 to 5 gives 0 and reads nothing outside the table: -2,
  // -100 and INT_MIN + 1 would reach memory before it under a signed range
  // check, 7 the memory after it.
  const struct {
    std::int32_t kind;
    std::uint32_t length;
  } calls[] = {{1, 10}, {2, 35}, {3, 52}, {4, 46},   {5, 10},      {0, 0},       {6, 0},
               {7, 0},  {-1, 0}, {-2, 0}, {-100, 0}, {INT_MAX, 0}, {INT_MIN, 0}, {INT_MIN + 1, 0}};
  for (const auto& c : calls) {
    const hostsim::CallResult r =
        p.CallCdecl(oracle::kCharTableLengthSite, {static_cast<std::uint32_t>(c.kind)});
    EXPECT_TRUE(r.ok()) << "kind " << c.kind << ": " << r.Problem();
    EXPECT_TRUE(r.all_but_eax_ok) << "kind " << c.kind;
    EXPECT_EQ(r.eax, c.length) << "kind " << c.kind;
    EXPECT_TRUE(r.host_calls.empty());
  }
  EXPECT_TRUE(p.Violations().empty());
}

INSTANTIATE_TEST_SUITE_P(Loads, CharTablesGameTest,
                         ::testing::Values(LoadCase{"PreferredBase", std::nullopt},
                                           LoadCase{"Relocated", kOtherBase}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CharTablesLoadTest, RelocationMovesEveryAddressByTheSameDelta) {
  std::uint32_t bases[2], hook[2], table[2][kKinds];
  const std::optional<std::uint32_t> at[2] = {std::nullopt, kOtherBase};
  for (int i = 0; i < 2; ++i) {
    const PluginRun run = Load("C:\\Games\\Colvane.exe", at[i]);
    ASSERT_TRUE(run.load.ok()) << run.load.error;
    bases[i] = run.load.module.base;
    hook[i] = run.process->JumpTarget(oracle::kCharTableLengthSite).value_or(0);
    const std::vector<std::uint32_t> tables = test_support::CharTableAddressesGiven(run);
    for (std::size_t k = 0; k < kKinds; ++k) table[i][k] = tables[k];
  }
  const std::uint32_t delta = bases[1] - bases[0];
  ASSERT_NE(delta, 0u);
  EXPECT_EQ(hook[1] - hook[0], delta);
  for (std::size_t k = 0; k < kKinds; ++k) EXPECT_EQ(table[1][k] - table[0][k], delta);
}

// Every game name gets the whole sequence; any other executable, or one whose
// path cannot be obtained, gets nothing.
TEST(CharTablesLoadTest, OnlyTheGameIsWritten) {
  const test_support::Pages pages = test_support::CharTablesPages();
  for (const auto& host : test_support::kHostNames) {
    SCOPED_TRACE(host.path);
    const PluginRun run = Load(host.path);
    if (host.kind == test_support::HostKind::kGame) {
      const test_support::Writes writes = test_support::CharTablesWrites(
          TablesAsTheGameFindsThem(run),
          test_support::HookTargetInDll(run, oracle::kCharTableLengthSite));
      EXPECT_TRUE(SameSteps(run.host_steps, test_support::WriteSteps(writes, pages)));
      continue;
    }
    EXPECT_TRUE(SameSteps(run.host_steps, {}));
    EXPECT_TRUE(run.process->EventsOf(hostsim::EventType::kMessage).empty());
    for (const auto& [page, protection] : pages)
      EXPECT_EQ(run.process->ReadMemory(page, test_support::kPageSize),
                std::vector<std::uint8_t>(test_support::kPageSize, kFill));
  }
  const PluginRun run = Load("C:\\Games\\Colvane.exe", std::nullopt, 1);  // no module path
  EXPECT_TRUE(SameSteps(run.host_steps, {}));
}

}  // namespace
