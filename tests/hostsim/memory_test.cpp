// Host memory: page protections, the event log of stores and protection
// calls, violations, and VirtualProtect / VirtualQuery as Windows has them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hostsim/report.h"
#include "test_support.h"

namespace {

using hostsim::Event;
using hostsim::EventType;
using hostsim::Process;
using hostsim_test::Export;
using hostsim_test::Fixture;

// Builds an expected VirtualProtect event with its range, the requested and previous protection,
// and whether the call succeeded. Refused cases pass previous as 0.
Event Protect(std::uint32_t address, std::uint32_t length, std::uint32_t protection,
              std::uint32_t previous, bool ok = true) {
  Event e;
  e.type = EventType::kProtect;
  e.address = address;
  e.length = length;
  e.protection = protection;
  e.previous = previous;
  e.ok = ok;
  return e;
}

// Builds an expected store event. api stays empty for a store made directly by an instruction, and
// holds module!function for a store made by a run-time routine.
Event Write(std::uint32_t address, std::vector<std::uint8_t> bytes, std::string api = "") {
  Event e;
  e.type = EventType::kWrite;
  e.address = address;
  e.bytes = std::move(bytes);
  e.api = std::move(api);
  return e;
}

// The fields that define an event (not where it came from).
std::string Describe(const Event& e) {
  // The type is printed as its number. Length, protections and result appear only for protect
  // events, and bytes and api only for writes, so fields such as where a store came from never
  // affect a comparison.
  std::string text = std::to_string(static_cast<int>(e.type)) + " " + std::to_string(e.address);
  if (e.type == EventType::kProtect)
    text += " +" + std::to_string(e.length) + " " + std::to_string(e.protection) + " was " +
            std::to_string(e.previous) + (e.ok ? " ok" : " refused");
  if (e.type == EventType::kWrite) {
    for (std::uint8_t b : e.bytes) text += " " + std::to_string(b);
    if (!e.api.empty()) text += " by " + e.api;
  }
  return text;
}

// Comparing lists of strings makes a mismatch show each differing event in readable form.
std::vector<std::string> Describe(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (const Event& e : events) out.push_back(Describe(e));
  return out;
}

class HostMemory : public ::testing::Test {
 protected:
  // The game layout supplies the host pages and both DLLs load on top of it. Events from loading
  // are cleared, so each test sees only its own calls.
  void SetUp() override {
    hostsim_test::ApplyShippedLayout(p_, "game");
    patcher_ = p_.LoadDll(Fixture("hs_patcher.dll"));
    ASSERT_TRUE(patcher_.ok()) << patcher_.error;
    conventions_ = p_.LoadDll(Fixture("hs_conventions.dll"));
    ASSERT_TRUE(conventions_.ok()) << conventions_.error;
    p_.ClearEvents();
  }
  // Both helpers call an export as cdecl and flag a failed call, but still return the result.
  hostsim::CallResult Patcher(const char* name, std::vector<std::uint32_t> args = {}) {
    hostsim::CallResult r = p_.CallCdecl(Export(p_, patcher_, name), std::move(args));
    EXPECT_TRUE(r.ok()) << name << ": " << r.Problem();
    return r;
  }
  hostsim::CallResult Conventions(const char* name, std::vector<std::uint32_t> args = {}) {
    hostsim::CallResult r = p_.CallCdecl(Export(p_, conventions_, name), std::move(args));
    EXPECT_TRUE(r.ok()) << name << ": " << r.Problem();
    return r;
  }

  Process p_;
  hostsim::LoadResult patcher_, conventions_;
};

TEST_F(HostMemory, AJumpHookIsLiftedStoredAndRestoredOneWriteAtATime) {
  // The hook target is an address inside the patcher DLL.
  const std::uint32_t target = patcher_.module.base + 0x1230;
  Patcher("install_jump_hook", {0x82A100, target});
  // The jump's 32-bit displacement counts from the end of the five-byte instruction. That
  // instruction is 0xE9 at 0x82A100 plus four bytes at 0x82A101, so it ends at 0x82A105.
  const std::uint32_t displacement = target - (0x82A100 + 5);
  // The opcode and the displacement are each written in their own lift, store, restore sequence.
  // Each lift goes from 0x20 to 0x40 and back and covers exactly the bytes written. The
  // displacement's bytes go lowest first.
  const std::vector<Event> expected = {
      Protect(0x82A100, 1, 0x40, 0x20),
      Write(0x82A100, {0xE9}),
      Protect(0x82A100, 1, 0x20, 0x40),
      Protect(0x82A101, 4, 0x40, 0x20),
      Write(0x82A101,
            {static_cast<std::uint8_t>(displacement), static_cast<std::uint8_t>(displacement >> 8),
             static_cast<std::uint8_t>(displacement >> 16),
             static_cast<std::uint8_t>(displacement >> 24)}),
      Protect(0x82A101, 4, 0x20, 0x40),
  };
  EXPECT_EQ(Describe(p_.Events()), Describe(expected));
  EXPECT_TRUE(p_.Violations().empty());
  EXPECT_EQ(p_.Protection(0x82A100), 0x20u);
  EXPECT_EQ(p_.JumpTarget(0x82A100), target);
  // FindJumpHooks recovers exactly one hook from the event log alone, with its site and target.
  const auto hooks = hostsim::FindJumpHooks(p_.Events());
  ASSERT_EQ(hooks.size(), 1u);
  EXPECT_EQ(hooks[0].site, 0x82A100u);
  EXPECT_EQ(hooks[0].target, target);
}

TEST_F(HostMemory, AStoreWithoutALiftIsAViolationWhereThePageForbidsIt) {
  Patcher("store_byte", {0x82A200, 0x90});   // code page, 0x20
  Patcher("store_byte", {0x24A3010, 0x77});  // data page, 0x04
  // Both stores are logged, but only the one into the execute-read code page is a violation,
  // because the read-write data page allows it.
  EXPECT_EQ(Describe(p_.Events()), Describe({Write(0x82A200, {0x90}), Write(0x24A3010, {0x77})}));
  ASSERT_EQ(p_.Violations().size(), 1u);
  const hostsim::Violation& v = p_.Violations()[0];
  EXPECT_EQ(v.address, 0x82A200u);
  EXPECT_EQ(v.size, 1u);
  EXPECT_EQ(v.protection, 0x20u);
  // from lies inside the patcher DLL, where the store came from. by is empty because no run-time
  // routine made the store.
  EXPECT_LT(v.from - patcher_.module.base, patcher_.module.size);
  EXPECT_TRUE(v.by.empty());
  EXPECT_EQ(p_.ReadMemory(0x82A200, 1)[0], 0x90);  // recorded, not prevented
}

// A guard page's first touch faults under Windows: no store may go there.
TEST_F(HostMemory, AStoreIntoAGuardPageIsAViolation) {
  p_.SetProtection(0x24A3000, 1, 0x104);  // PAGE_READWRITE | PAGE_GUARD
  Patcher("store_byte", {0x24A3010, 0x77});
  // The page is read-write, yet the guard bit alone makes the store a violation, reported with the
  // full 0x104.
  ASSERT_EQ(p_.Violations().size(), 1u);
  EXPECT_EQ(p_.Violations()[0].protection, 0x104u);
}

TEST_F(HostMemory, TheDllsOwnReadOnlyDataIsProtectedButNotLogged) {
  Patcher("store_into_own_rdata");
  // Stores into the DLL's own image leave no event. The violation is still recorded, at an address
  // inside the DLL and with read-only protection.
  EXPECT_TRUE(p_.Events().empty());
  ASSERT_EQ(p_.Violations().size(), 1u);
  EXPECT_EQ(p_.Violations()[0].protection, common::kPageReadOnly);
  EXPECT_LT(p_.Violations()[0].address - patcher_.module.base, patcher_.module.size);
}

TEST_F(HostMemory, StoresAreLoggedOneEventPerInstruction) {
  // The dword goes out lowest byte first as one four-byte event. A rep stosb of count 5 gives one
  // five-byte event, while a loop of three byte stores gives three one-byte events at consecutive
  // addresses.
  Conventions("store_dword", {0x24A3000, 0x11223344});
  Conventions("rep_store", {0x24A3100, 0xAB, 5});   // one rep stosb
  Conventions("loop_store", {0x24A3200, 0xCD, 3});  // three byte stores
  EXPECT_EQ(Describe(p_.Events()),
            Describe({Write(0x24A3000, {0x44, 0x33, 0x22, 0x11}),
                      Write(0x24A3100, {0xAB, 0xAB, 0xAB, 0xAB, 0xAB}), Write(0x24A3200, {0xCD}),
                      Write(0x24A3201, {0xCD}), Write(0x24A3202, {0xCD})}));
}

TEST_F(HostMemory, AStoreMadeByTheRunTimeIsCheckedAndLoggedAsOne) {
  const std::vector<std::uint8_t> code = {0x55, 0x8B, 0xEC, 0x90, 0x90, 0xC3};
  // The test fills the source buffer through WriteMemory, which adds no event.
  const std::uint32_t source = p_.Allocate(static_cast<std::uint32_t>(code.size()));
  p_.WriteMemory(source, code);
  Patcher("copy_into_host", {0x82A300, source, static_cast<std::uint32_t>(code.size())});
  // The six-byte copy is wrapped in a lift to 0x40 and a restore to 0x20. The memcpy shows as one
  // write tagged msvcrt.dll!memcpy, not one event per byte it moves.
  EXPECT_EQ(Describe(p_.Events()),
            Describe({Protect(0x82A300, 6, 0x40, 0x20), Write(0x82A300, code, "msvcrt.dll!memcpy"),
                      Protect(0x82A300, 6, 0x20, 0x40)}));
  EXPECT_TRUE(p_.Violations().empty());
  // The copied code runs: the emulator dropped what it had translated there.
  EXPECT_EQ(p_.ReadMemory(0x82A300, 6), code);
}

TEST(VirtualProtect, ChangesEveryPageOrNoneAndReportsTheFirstPagesProtection) {
  // 0x400000 execute-read, 0x401000 read-write, 0x402000 not mapped.
  struct Case {
    // Each case gives the call's arguments and whether to pass a null out-parameter. It also gives
    // the expected return value, previous protection and last error, and both pages' protection
    // afterwards.
    const char* what;
    std::uint32_t address, length, protection;
    bool null_out;
    std::uint32_t result, previous, error;
    std::uint32_t page0, page1;  // afterwards
  };
  // Take "four bytes across the boundary": it covers 0x400FFE-0x401001, so both pages become 0x40
  // and out receives 0x20 from the first page. "reaching an unmapped page" ends at 0x402000, which
  // is unmapped, so the call fails and neither page changes.
  const Case cases[] = {
      {"one byte", 0x400010, 1, 0x40, false, 1, 0x20, 0, 0x40, 0x04},
      {"one whole page", 0x400000, 0x1000, 0x40, false, 1, 0x20, 0, 0x40, 0x04},
      {"two pages, first reported", 0x400000, 0x2000, 0x40, false, 1, 0x20, 0, 0x40, 0x40},
      {"four bytes across the boundary", 0x400FFE, 4, 0x40, false, 1, 0x20, 0, 0x40, 0x40},
      {"second page alone", 0x401800, 8, 0x02, false, 1, 0x04, 0, 0x20, 0x02},
      {"reaching an unmapped page", 0x401000, 0x1001, 0x40, false, 0, 0, 487, 0x20, 0x04},
      {"starting unmapped", 0x402000, 4, 0x40, false, 0, 0, 487, 0x20, 0x04},
      {"no out-parameter", 0x400000, 4, 0x40, true, 0, 0, 998, 0x20, 0x04},
      {"not a protection", 0x400000, 4, 0x03, false, 0, 0, 87, 0x20, 0x04},
      {"a guard page", 0x401000, 4, 0x104, false, 1, 0x04, 0, 0x20, 0x104},
      {"a guard on no access", 0x400000, 4, 0x101, false, 0, 0, 87, 0x20, 0x04},
      {"two modifiers", 0x400000, 4, 0x304, false, 0, 0, 87, 0x20, 0x04},
      {"zero length", 0x400000, 0, 0x40, false, 0, 0, 87, 0x20, 0x04},
  };
  // Each case builds a fresh Process, so one case's changes cannot leak into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Process p;
    p.MapHost(0x400000, 0x1000, common::kPageExecuteRead);
    p.MapHost(0x401000, 0x1000, common::kPageReadWrite);
    const hostsim::LoadResult load = p.LoadDll(Fixture("hs_patcher.dll"));
    ASSERT_TRUE(load.ok()) << load.error;
    p.ClearEvents();
    const std::uint32_t out = p.Allocate(4);
    // A failed call must leave this marker in the out-parameter untouched.
    p.WriteDword(out, 0xDEADBEEF);
    const hostsim::CallResult r =
        p.CallCdecl(Export(p, load, "virtual_protect"),
                    {c.address, c.length, c.protection, c.null_out ? 0 : out});
    ASSERT_TRUE(r.ok()) << r.Problem();
    EXPECT_EQ(r.eax, c.result);
    if (c.result != 0) {
      EXPECT_EQ(p.ReadDword(out), c.previous);
    } else {
      EXPECT_EQ(p.ReadDword(out), 0xDEADBEEFu);
      EXPECT_EQ(p.CallCdecl(Export(p, load, "last_error")).eax, c.error);
    }
    EXPECT_EQ(p.Protection(0x400000), c.page0);
    EXPECT_EQ(p.Protection(0x401000), c.page1);
    // Every case, refused or not, logs exactly one protect event. A failure records previous as 0
    // and ok as false.
    ASSERT_EQ(p.Events().size(), 1u);
    EXPECT_EQ(Describe(p.Events()[0]),
              Describe(Protect(c.address, c.length, c.protection, c.previous, c.result != 0)));
  }
}

// A refused range turns down every protection call that shares a byte with
// it, and only those; its page stays mapped, readable and as it was.
TEST(VirtualProtect, RefusedRangeTurnsDownEveryCallTouchingItAndNoOther) {
  // The refused range is the four bytes 0x400100-0x400103, and a call is refused when its range
  // shares at least one byte with them. 0x4000FD with length 4 covers 0x4000FD-0x400100 and
  // touches the range, while 0x4000FC with length 4 stops at 0x4000FF.
  const struct {
    const char* what;
    std::uint32_t address, length;
    bool refused;
  } cases[] = {
      {"exactly the range", 0x400100, 4, true},
      {"its last byte", 0x400103, 1, true},
      {"ending on its first byte", 0x4000FD, 4, true},
      {"the whole page", 0x400000, 0x1000, true},
      {"from the page before", 0x3FF000, 0x2000, true},
      {"just before it", 0x4000FC, 4, false},
      {"just after it", 0x400104, 4, false},
      {"the page before alone", 0x3FF000, 0x1000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hostsim::Config config;
    config.protect_refused = {{0x400100, 4}};
    Process p(config);
    // Two execute-read pages, 0x3FF000 and 0x400000, let a call starting in the page before reach
    // the refused range.
    p.MapHost(0x3FF000, 0x2000, common::kPageExecuteRead);
    const hostsim::LoadResult load = p.LoadDll(Fixture("hs_patcher.dll"));
    ASSERT_TRUE(load.ok()) << load.error;
    p.ClearEvents();
    const std::uint32_t out = p.Allocate(4);
    const hostsim::CallResult r =
        p.CallCdecl(Export(p, load, "virtual_protect"), {c.address, c.length, 0x40, out});
    ASSERT_TRUE(r.ok()) << r.Problem();
    EXPECT_EQ(r.eax, c.refused ? 0u : 1u);
    if (c.refused) {
      EXPECT_EQ(p.CallCdecl(Export(p, load, "last_error")).eax, 5u);  // ERROR_ACCESS_DENIED
      // A refused call changes neither page.
      EXPECT_EQ(p.Protection(0x3FF000), common::kPageExecuteRead);
      EXPECT_EQ(p.Protection(0x400000), common::kPageExecuteRead);
    }
    EXPECT_EQ(Describe(p.Events()),
              Describe(std::vector<Event>{
                  Protect(c.address, c.length, 0x40, c.refused ? 0 : 0x20, !c.refused)}));
    // The refused bytes still hold the 0xCC fill of a host map, so they stay readable and
    // unchanged.
    EXPECT_EQ(p.ReadMemory(0x400100, 4), std::vector<std::uint8_t>(4, 0xCC));
  }
}

// hostpatch's guarded write into a refused range stores nothing and makes no
// restore call; the write next to it goes through.
TEST(VirtualProtect, AGuardedWriteIntoARefusedRangeStoresNothing) {
  hostsim::Config config;
  config.protect_refused = {{0x82A100, 4}};
  Process p(config);
  p.MapHost(0x82A000, 0x1000, common::kPageExecuteRead);
  const hostsim::LoadResult load = p.LoadDll(Fixture("hs_patcher.dll"));
  ASSERT_TRUE(load.ok()) << load.error;
  p.ClearEvents();
  const std::uint32_t write = Export(p, load, "write_host_dword");
  // The first write's lift is refused, so the guarded write stores nothing and makes no restore
  // call. The second write, at the next four bytes, runs the usual lift, store, restore.
  ASSERT_TRUE(p.CallCdecl(write, {0x82A100, 0x11223344}).ok());
  ASSERT_TRUE(p.CallCdecl(write, {0x82A104, 0x55667788}).ok());
  EXPECT_EQ(
      Describe(p.Events()),
      Describe({Protect(0x82A100, 4, 0x40, 0, false), Protect(0x82A104, 4, 0x40, 0x20),
                Write(0x82A104, {0x88, 0x77, 0x66, 0x55}), Protect(0x82A104, 4, 0x20, 0x40)}));
  EXPECT_TRUE(p.Violations().empty());
  // The refused four bytes keep their 0xCC fill, and the next four hold 0x55667788 lowest byte
  // first.
  EXPECT_EQ(p.ReadMemory(0x82A100, 8),
            (std::vector<std::uint8_t>{0xCC, 0xCC, 0xCC, 0xCC, 0x88, 0x77, 0x66, 0x55}));
  EXPECT_EQ(p.Protection(0x82A100), common::kPageExecuteRead);
}

TEST(VirtualQuery, DescribesImagePagesHostPagesAndFreeSpace) {
  Process p;
  p.MapHost(0x400000, 0x3000, common::kPageExecuteRead);
  // Changing only the middle page splits the host mapping into regions by protection.
  p.SetProtection(0x401000, 1, common::kPageReadWrite);
  const hostsim::LoadResult load = p.LoadDll(Fixture("hs_patcher.dll"));
  ASSERT_TRUE(load.ok()) << load.error;
  // The 28 bytes hold the seven 32-bit fields of the reply, and every call must return 28.
  const std::uint32_t mbi = p.Allocate(28);
  auto query = [&](std::uint32_t address) {
    const hostsim::CallResult r = p.CallCdecl(Export(p, load, "virtual_query"), {address, mbi});
    EXPECT_TRUE(r.ok()) << r.Problem();
    EXPECT_EQ(r.eax, 28u);
    std::vector<std::uint32_t> fields;
    for (std::uint32_t i = 0; i < 7; ++i) fields.push_back(p.ReadDword(mbi + 4 * i));
    return fields;
  };
  constexpr std::uint32_t kCommit = 0x1000, kFree = 0x10000, kImage = 0x1000000;
  const std::uint32_t code = Export(p, load, "store_byte");
  // BaseAddress, AllocationBase, AllocationProtect, RegionSize, State, Protect, Type.
  const auto text = query(code);
  // BaseAddress is the queried address rounded down to its page.
  EXPECT_EQ(text[0], code & ~0xFFFu);
  EXPECT_EQ(text[1], load.module.base);
  EXPECT_EQ(text[4], kCommit);
  EXPECT_EQ(text[5], common::kPageExecuteRead);
  EXPECT_EQ(text[6], kImage);
  // The first host page reports the mapping's start as AllocationBase and 0x20 as
  // AllocationProtect. RegionSize stops at 0x1000 because the next page's protection differs, and
  // host pages report the image type too.
  EXPECT_EQ(query(0x400123),
            (std::vector<std::uint32_t>{0x400000, 0x400000, 0x20, 0x1000, kCommit, 0x20, kImage}));
  // The read-write page still names 0x400000 and the original 0x20 as its allocation, with its own
  // 0x04 in Protect.
  EXPECT_EQ(query(0x401FFF),
            (std::vector<std::uint32_t>{0x401000, 0x400000, 0x20, 0x1000, kCommit, 0x04, kImage}));
  // An unmapped address reports free and no access, in a region starting at its page.
  const auto free = query(0x30000010);
  EXPECT_EQ(free[0], 0x30000000u);
  EXPECT_EQ(free[4], kFree);
  EXPECT_EQ(free[5], common::kPageNoAccess);
  EXPECT_GT(free[3], 0u);
  // The heap's range beyond what it has committed is reserved, not free.
  constexpr std::uint32_t kReserve = 0x2000;
  // The heap reserves from 0x40000000. At 0x5FFF0000 a 0x10000-byte region is reserved but
  // uncommitted, so its Protect is 0.
  EXPECT_EQ(query(0x5FFF0010), (std::vector<std::uint32_t>{0x5FFF0000, 0x40000000, 0x04, 0x10000,
                                                           kReserve, 0, 0x20000}));
}

TEST(HostMapping, RefusesOverlapsAndTheEmulatorsOwnArea) {
  Process p;
  p.MapHost(0x82A000, 0xD000, common::kPageExecuteRead);
  // 0x836000-0x837FFF overlaps 0x836000, the last page of the first mapping.
  EXPECT_THROW(p.MapHost(0x836000, 0x2000, common::kPageReadWrite), std::invalid_argument);
  // 0x7F000000 and 0x5FFF0000 lie in the emulator's own area; the second is inside the heap
  // reservation that VirtualQuery reports above.
  EXPECT_THROW(p.MapHost(0x7F000000, 0x1000, common::kPageReadWrite), std::invalid_argument);
  EXPECT_THROW(p.MapHost(0x5FFF0000, 0x1000, common::kPageReadWrite), std::invalid_argument);
  // A zero length is refused as well.
  EXPECT_THROW(p.MapHost(0x1000, 0, common::kPageReadWrite), std::invalid_argument);
  // Reading an unmapped address throws instead of returning bytes.
  EXPECT_THROW(p.ReadMemory(0x900000, 4), std::out_of_range);
  EXPECT_EQ(p.ReadMemory(0x82A000, 2), (std::vector<std::uint8_t>{0xCC, 0xCC}));
  EXPECT_EQ(p.Protection(0x836FFF), common::kPageExecuteRead);
  // A page outside every mapping reports protection 0.
  EXPECT_EQ(p.Protection(0x837000), 0u);
}

}  // namespace
