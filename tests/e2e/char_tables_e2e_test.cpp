// char_tables.dll in the emulated Windows host: loaded at its preferred base
// and relocated, in the game, the editor and other executables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "char_tables.h"
#include "hostsim/hostsim.h"
#include "hostsim/pe_image.h"

namespace {

const char kDllPath[] = PLUGIN_DLL_DIR "/char_tables.dll";

// A base well away from the preferred one and from the game's pages, so the
// loader has to apply the DLL's relocations.
constexpr std::uint32_t kOtherBase = 0x30000000;

constexpr std::uint8_t kFill = 0xCC;
constexpr std::uint32_t kLengthSite = 0x11775F0;

// The game's pages around what the plug-in changes.
void MapGame(hostsim::Process& p) {
  p.MapHost(0x1177000, 0x1000, hostsim::kPageExecuteRead, kFill);
  p.MapHost(0x24A3000, 0x1000, hostsim::kPageReadWrite, kFill);
  p.MapHost(0x24CF000, 0x1000, hostsim::kPageReadWrite, kFill);
}

hostsim::Config HostConfig(const char* exe_path, int module_path_fails_from = 0) {
  hostsim::Config config;
  config.exe_path = exe_path;
  config.module_path_fails_from = module_path_fails_from;
  return config;
}

// One protected write as the emulated process saw it: the lift, the stores
// inside it, and the restore.
struct ProtectedWrite {
  std::uint32_t address = 0;
  std::vector<std::uint8_t> bytes;
  std::uint32_t previous = 0;     // reported by the lift
  std::uint32_t restored_to = 0;  // given back by the restore
};

// Splits the protection changes and stores in host memory into protected
// writes, failing the test on a store outside a lift or a restore that does
// not match its lift. Protection changes inside the DLL's own image (the C
// run-time's) are not the plug-in's writes and are passed over.
std::vector<ProtectedWrite> ProtectedWrites(const hostsim::Process& p, const hostsim::Module& dll) {
  std::vector<ProtectedWrite> out;
  std::optional<hostsim::Event> lift;
  for (const hostsim::Event& e : p.Events()) {
    if (e.type == hostsim::EventType::kProtect && e.address - dll.base < dll.size) continue;
    if (e.type == hostsim::EventType::kProtect && !lift) {
      EXPECT_EQ(e.protection, hostsim::kPageExecuteReadWrite);
      EXPECT_TRUE(e.ok) << std::hex << e.address;
      lift = e;
      out.push_back({e.address, std::vector<std::uint8_t>(e.length, kFill), e.previous, 0});
    } else if (e.type == hostsim::EventType::kProtect) {
      EXPECT_EQ(e.address, lift->address);
      EXPECT_EQ(e.length, lift->length);
      out.back().restored_to = e.protection;
      lift.reset();
    } else if (e.type == hostsim::EventType::kWrite) {
      EXPECT_TRUE(lift.has_value()) << "store outside a lift at " << std::hex << e.address;
      if (!lift) continue;
      for (std::size_t i = 0; i < e.bytes.size(); ++i) {
        const std::uint32_t offset = e.address + static_cast<std::uint32_t>(i) - lift->address;
        EXPECT_LT(offset, lift->length) << "store beyond its lift at " << std::hex << e.address;
        if (offset < lift->length) out.back().bytes[offset] = e.bytes[i];
      }
    }
  }
  EXPECT_FALSE(lift.has_value()) << "a lift without its restore";
  return out;
}

std::vector<std::uint8_t> LittleEndian(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// Where each table sits in this load, found independently of what the plug-in
// writes: the RVA of the table's bytes (codes and terminator) in the DLL's
// writable data, plus the base it was loaded at.
std::vector<std::uint32_t> ExpectedTableAddresses(const hostsim::pe::Image& image,
                                                  std::uint32_t base) {
  const std::pair<const std::uint8_t*, std::size_t> tables[] = {
      {g_char_tables.kind1, sizeof g_char_tables.kind1},
      {g_char_tables.kind2, sizeof g_char_tables.kind2},
      {g_char_tables.kind3, sizeof g_char_tables.kind3},
      {g_char_tables.kind4, sizeof g_char_tables.kind4},
      {g_char_tables.kind5, sizeof g_char_tables.kind5}};
  std::vector<std::uint32_t> out;
  for (const auto& [codes, size] : tables) {
    const auto begin = image.mapped.begin();
    const auto found = std::search(begin, image.mapped.end(), codes, codes + size);
    EXPECT_NE(found, image.mapped.end());
    EXPECT_EQ(std::search(found + 1, image.mapped.end(), codes, codes + size), image.mapped.end())
        << "a table's bytes occur twice in the image";
    const auto rva = static_cast<std::uint32_t>(found - begin);
    const hostsim::pe::Section* section = image.SectionAt(rva);
    EXPECT_TRUE(section && (section->characteristics & hostsim::pe::kSectionWrite))
        << "table not in writable data";
    out.push_back(base + rva);
  }
  return out;
}

struct LoadCase {
  const char* name;
  std::optional<std::uint32_t> base;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class CharTablesGameTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(CharTablesGameTest, ClearsWritesTheRowsAndHooksThenAnswersLengths) {
  hostsim::Process p(HostConfig("C:\\Games\\Colvane.exe"));
  MapGame(p);
  const hostsim::LoadResult load = p.LoadDll(kDllPath, GetParam().base);
  ASSERT_TRUE(load.ok()) << load.error;
  EXPECT_EQ(load.entry_result, 1u);
  const std::uint32_t base = load.module.base;
  if (GetParam().base)
    ASSERT_NE(base, load.module.preferred_base);
  else
    ASSERT_EQ(base, load.module.preferred_base);

  const hostsim::pe::Image image = hostsim::pe::ReadImageFile(kDllPath);
  const std::vector<std::uint32_t> tables = ExpectedTableAddresses(image, base);
  ASSERT_EQ(tables.size(), kCharTableCount);

  // Every write, in order, with its own lift and restore.
  struct Expected {
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
    std::uint32_t protection;
  };
  std::vector<Expected> expected;
  for (std::uint32_t a = 0x24A3774; a < 0x24A3797; ++a)
    expected.push_back({a, {0}, hostsim::kPageReadWrite});
  for (std::uint32_t a = 0x24CFBF4; a < 0x24CFBFE; ++a)
    expected.push_back({a, {0}, hostsim::kPageReadWrite});
  const std::uint32_t lengths[] = {10, 35, 52, 46, 10};
  for (std::uint32_t k = 0; k < kCharTableCount; ++k) {
    const auto ex = hostsim::kPageExecuteRead;
    expected.push_back({0x117752D + 12 * k, LittleEndian(tables[k]), ex});
    expected.push_back({0x1177667 + 7 * k, LittleEndian(tables[k]), ex});
    expected.push_back({0x1177532 + 12 * k, LittleEndian(lengths[k]), ex});
  }
  expected.push_back({kLengthSite, {0xE9}, hostsim::kPageExecuteRead});
  const std::size_t displacement_row = expected.size();
  expected.push_back({kLengthSite + 1, {}, hostsim::kPageExecuteRead});  // checked below

  const std::vector<ProtectedWrite> writes = ProtectedWrites(p, load.module);
  ASSERT_EQ(writes.size(), expected.size());
  for (std::size_t i = 0; i < writes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(writes[i].address, expected[i].address) << std::hex << expected[i].address;
    if (i != displacement_row) {
      EXPECT_EQ(writes[i].bytes, expected[i].bytes);
    }
    EXPECT_EQ(writes[i].previous, expected[i].protection);
    EXPECT_EQ(writes[i].restored_to, expected[i].protection);
  }
  EXPECT_TRUE(p.Violations().empty());
  EXPECT_TRUE(p.EventsOf(hostsim::EventType::kMessage).empty());
  EXPECT_TRUE(p.EventsOf(hostsim::EventType::kFile).empty());

  // The ranges hold zeros; their neighbours and the byte after the jump do not.
  for (auto [first, end] : {std::pair{0x24A3774u, 0x24A3797u}, std::pair{0x24CFBF4u, 0x24CFBFEu}}) {
    EXPECT_EQ(p.ReadMemory(first, end - first), std::vector<std::uint8_t>(end - first, 0));
    EXPECT_EQ(p.ReadMemory(first - 1, 1)[0], kFill);
    EXPECT_EQ(p.ReadMemory(end, 1)[0], kFill);
  }
  EXPECT_EQ(p.ReadMemory(kLengthSite + 5, 1)[0], kFill);

  // The jump leads into the DLL's code.
  const std::optional<std::uint32_t> target = p.JumpTarget(kLengthSite);
  ASSERT_TRUE(target.has_value());
  ASSERT_GE(*target, base);
  const hostsim::pe::Section* code = image.SectionAt(*target - base);
  ASSERT_NE(code, nullptr);
  EXPECT_TRUE(code->characteristics & hostsim::pe::kSectionExecute);

  // The game calls its routine: cdecl, the length in EAX, nothing else changed.
  const struct {
    std::int32_t kind;
    std::uint32_t length;
  } calls[] = {{1, 10}, {2, 35}, {3, 52}, {4, 46}, {5, 10}, {0, 0}, {6, 0}, {-1, 0}};
  for (const auto& c : calls) {
    const hostsim::CallResult r = p.CallCdecl(kLengthSite, {static_cast<std::uint32_t>(c.kind)});
    EXPECT_TRUE(r.ok()) << "kind " << c.kind << ": " << r.Problem();
    EXPECT_TRUE(r.all_but_eax_ok) << "kind " << c.kind;
    EXPECT_EQ(r.eax, c.length) << "kind " << c.kind;
    EXPECT_TRUE(r.host_calls.empty());
  }
  EXPECT_TRUE(p.Violations().empty());

  // The tables as the game finds them, through the addresses and lengths it holds.
  int seen[256] = {};
  for (std::uint32_t k = 0; k < kCharTableCount; ++k) {
    SCOPED_TRACE(k + 1);
    const std::uint32_t address = p.ReadDword(0x117752D + 12 * k);
    EXPECT_EQ(p.ReadDword(0x1177667 + 7 * k), address);
    const std::uint32_t length = p.ReadDword(0x1177532 + 12 * k);
    ASSERT_EQ(length, lengths[k]);
    const std::vector<std::uint8_t> codes = p.ReadMemory(address, length + 1);
    for (std::uint32_t i = 0; i < length; ++i) ++seen[codes[i]];
    EXPECT_FALSE(std::is_sorted(codes.begin(), codes.begin() + length));
    if (k != 2) {
      EXPECT_EQ(codes[length], 0) << "terminator";
    }
  }
  for (int code = 0; code < 256; ++code)
    EXPECT_EQ(seen[code], code >= 0x34 && code <= 0xCC ? 1 : 0) << "code " << code;
}

INSTANTIATE_TEST_SUITE_P(Loads, CharTablesGameTest,
                         ::testing::Values(LoadCase{"PreferredBase", std::nullopt},
                                           LoadCase{"Relocated", kOtherBase}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CharTablesLoadTest, RelocationMovesEveryAddressByTheSameDelta) {
  std::uint32_t bases[2], hook[2], table[2][kCharTableCount];
  const std::optional<std::uint32_t> at[2] = {std::nullopt, kOtherBase};
  for (int i = 0; i < 2; ++i) {
    hostsim::Process p(HostConfig("C:\\Games\\Colvane.exe"));
    MapGame(p);
    const hostsim::LoadResult load = p.LoadDll(kDllPath, at[i]);
    ASSERT_TRUE(load.ok()) << load.error;
    bases[i] = load.module.base;
    hook[i] = p.JumpTarget(kLengthSite).value_or(0);
    for (std::uint32_t k = 0; k < kCharTableCount; ++k)
      table[i][k] = p.ReadDword(0x117752D + 12 * k);
  }
  const std::uint32_t delta = bases[1] - bases[0];
  ASSERT_NE(delta, 0u);
  EXPECT_EQ(hook[1] - hook[0], delta);
  for (std::uint32_t k = 0; k < kCharTableCount; ++k) EXPECT_EQ(table[1][k] - table[0][k], delta);
}

TEST(CharTablesLoadTest, OutsideTheGameNothingIsWritten) {
  const struct {
    const char* exe_path;
    int module_path_fails_from;
  } hosts[] = {{"C:\\Games\\EdColvane13.exe", 0},
               {"C:\\Games\\EdColvane.exe", 0},
               {"C:\\Colvane\\Launcher.exe", 0},
               {"C:\\Games\\MyColvane.exe", 0},
               {"C:\\Games\\Colvane.exe", 1}};  // the module path cannot be obtained
  for (const auto& host : hosts) {
    SCOPED_TRACE(host.exe_path);
    hostsim::Process p(HostConfig(host.exe_path, host.module_path_fails_from));
    MapGame(p);
    const hostsim::LoadResult load = p.LoadDll(kDllPath);
    ASSERT_TRUE(load.ok()) << load.error;
    EXPECT_EQ(load.entry_result, 1u);
    EXPECT_TRUE(p.EventsOf(hostsim::EventType::kProtect).empty());
    EXPECT_TRUE(p.EventsOf(hostsim::EventType::kWrite).empty());
    EXPECT_TRUE(p.EventsOf(hostsim::EventType::kMessage).empty());
    EXPECT_TRUE(p.Violations().empty());
    for (std::uint32_t page : {0x1177000u, 0x24A3000u, 0x24CF000u})
      EXPECT_EQ(p.ReadMemory(page, 0x1000), std::vector<std::uint8_t>(0x1000, kFill));
  }
}

}  // namespace
