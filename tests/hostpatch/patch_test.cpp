// Protected writes and jump hooks against the simulated address space.
#include "hostpatch/patch.h"

#include <gtest/gtest.h>

#include <span>

#include "hostpatch/sim_host.h"
#include "support/oracle.h"

using common::kPageExecuteReadWrite;
using hostpatch::HostAddress;
using hostpatch::InstallJumpHook;
using hostpatch::JumpDisplacement;
using hostpatch::ProtectionScope;
using hostpatch::WriteHostByte;
using hostpatch::WriteHostDword;
namespace sim = hostpatch::sim;

namespace {

using sim::Event;
using sim::EventKind;

class PatchTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::Reset(); }
};

void ExpectLift(const Event& e, HostAddress address, std::uint32_t length, std::uint32_t previous) {
  EXPECT_EQ(e.kind, EventKind::kLift);
  EXPECT_EQ(e.address, address);
  EXPECT_EQ(e.length, length);
  EXPECT_EQ(e.protection, kPageExecuteReadWrite);
  EXPECT_EQ(e.previous, previous);
  EXPECT_TRUE(e.ok);
}

void ExpectRestore(const Event& e, HostAddress address, std::uint32_t length,
                   std::uint32_t protection) {
  EXPECT_EQ(e.kind, EventKind::kRestore);
  EXPECT_EQ(e.address, address);
  EXPECT_EQ(e.length, length);
  EXPECT_EQ(e.protection, protection);
}

void ExpectStore(const Event& e, HostAddress address, std::vector<std::uint8_t> bytes) {
  EXPECT_EQ(e.kind, EventKind::kStore);
  EXPECT_EQ(e.address, address);
  EXPECT_EQ(e.bytes, bytes);
  EXPECT_TRUE(e.ok);
}

// The protection of every byte of [first, end) is protection.
void ExpectProtection(HostAddress first, HostAddress end, std::uint32_t protection) {
  for (HostAddress a = first; a != end; ++a)
    ASSERT_EQ(sim::PageProtection(a), protection) << std::hex << a;
}

// A page between two with other protections.
constexpr HostAddress kPage = 0x401000;

void MapThreePages() {
  sim::Reset();
  sim::MapPages(kPage - 0x1000, 0x1000, common::kPageReadOnly);
  sim::MapPages(kPage, 0x1000, common::kPageExecuteRead);
  sim::MapPages(kPage + 0x1000, 0x1000, common::kPageReadWrite);
}

void ExpectThreePages(std::uint32_t middle) {
  ExpectProtection(kPage - 0x1000, kPage, common::kPageReadOnly);
  ExpectProtection(kPage, kPage + 0x1000, middle);
  ExpectProtection(kPage + 0x1000, kPage + 0x2000, common::kPageReadWrite);
}

// The platform lifts whole pages: asked for one byte, it makes every byte of
// that byte's page writable, and the restore gives the whole page its
// protection back. The pages on either side never change, the byte at an
// edge of its page included.
TEST_F(PatchTest, ByteWriteLiftsWholePageAndRestoresIt) {
  for (const HostAddress at : {kPage + 0x234, kPage, kPage + 0xFFF}) {
    SCOPED_TRACE(at);
    MapThreePages();
    {
      ProtectionScope scope(at, 1);  // the guard WriteHostByte stores under
      ASSERT_TRUE(scope.lifted);
      EXPECT_EQ(scope.previous_protection, common::kPageExecuteRead);
      ExpectThreePages(kPageExecuteReadWrite);
    }
    ExpectThreePages(common::kPageExecuteRead);

    MapThreePages();
    WriteHostByte(at, 0x90);
    const auto& ev = sim::Events();
    ASSERT_EQ(ev.size(), 3u);
    ExpectLift(ev[0], at, 1, common::kPageExecuteRead);
    ExpectStore(ev[1], at, {0x90});
    ExpectRestore(ev[2], at, 1, common::kPageExecuteRead);
    ExpectThreePages(common::kPageExecuteRead);
    EXPECT_EQ(sim::PeekByte(at), 0x90);
    EXPECT_EQ(sim::PeekByte(at - 1), 0xCC);
    EXPECT_EQ(sim::PeekByte(at + 1), 0xCC);
    EXPECT_EQ(sim::Violations(), 0);
  }
}

TEST_F(PatchTest, DwordStraddlingTwoPagesRestoresFirstPagesProtectionOnBoth) {
  sim::MapPages(0x500000, 0x1000, common::kPageReadOnly);
  sim::MapPages(0x501000, 0x1000, common::kPageExecuteRead);
  WriteHostDword(0x500FFE, 0x11223344);

  const auto& ev = sim::Events();
  ASSERT_EQ(ev.size(), 3u);
  ExpectLift(ev[0], 0x500FFE, 4, common::kPageReadOnly);
  ExpectStore(ev[1], 0x500FFE, {0x44, 0x33, 0x22, 0x11});
  ExpectRestore(ev[2], 0x500FFE, 4, common::kPageReadOnly);
  EXPECT_EQ(sim::PeekDword(0x500FFE), 0x11223344u);
  // The platform gives both pages the protection the first one had.
  EXPECT_EQ(sim::PageProtection(0x500000), common::kPageReadOnly);
  EXPECT_EQ(sim::PageProtection(0x501000), common::kPageReadOnly);
  EXPECT_EQ(sim::Violations(), 0);
}

TEST_F(PatchTest, WritableAndExecuteWritablePagesAreStillLiftedAndKeepTheirProtection) {
  for (std::uint32_t protection : {common::kPageReadWrite, common::kPageExecuteReadWrite}) {
    sim::Reset();
    sim::MapPages(0x600000, 0x1000, protection);
    WriteHostDword(0x600010, 7);
    ASSERT_EQ(sim::Events().size(), 3u);
    ExpectLift(sim::Events()[0], 0x600010, 4, protection);
    ExpectRestore(sim::Events()[2], 0x600010, 4, protection);
    EXPECT_EQ(sim::PageProtection(0x600010), protection);
  }
}

TEST_F(PatchTest, RefusedLiftStoresNothingRestoresNothingAndNextWriteGoesOn) {
  sim::MapPages(0x700000, 0x1000, common::kPageExecuteRead);
  WriteHostDword(0x800000, 0xDEADBEEF);  // unmapped
  WriteHostDword(0x700FFE, 0xDEADBEEF);  // second page unmapped: whole range refused
  WriteHostByte(0x700000, 0x12);

  const auto& ev = sim::Events();
  ASSERT_EQ(ev.size(), 5u);
  EXPECT_EQ(ev[0].kind, EventKind::kLift);
  EXPECT_FALSE(ev[0].ok);
  EXPECT_EQ(ev[1].kind, EventKind::kLift);
  EXPECT_FALSE(ev[1].ok);
  ExpectLift(ev[2], 0x700000, 1, common::kPageExecuteRead);
  ExpectStore(ev[3], 0x700000, {0x12});
  ExpectRestore(ev[4], 0x700000, 1, common::kPageExecuteRead);
  EXPECT_EQ(sim::PeekByte(0x700FFE), 0xCC);
  EXPECT_EQ(sim::PageProtection(0x700000), common::kPageExecuteRead);
}

TEST_F(PatchTest, TwoWritesToOneAddressEachHaveTheirOwnLiftAndTheLaterWins) {
  sim::MapPages(0x400000, 0x1000, common::kPageExecuteRead);
  WriteHostDword(0x400100, 1);
  WriteHostDword(0x400100, 2);
  EXPECT_EQ(sim::EventsOf(EventKind::kLift).size(), 2u);
  EXPECT_EQ(sim::EventsOf(EventKind::kRestore).size(), 2u);
  EXPECT_EQ(sim::PeekDword(0x400100), 2u);
}

TEST_F(PatchTest, ScopeRestoresOnlyWhatItLifted) {
  sim::MapPages(0x400000, 0x1000, common::kPageReadOnly);
  {
    ProtectionScope scope(0x400000, 4);
    EXPECT_TRUE(scope.lifted);
    EXPECT_EQ(scope.previous_protection, common::kPageReadOnly);
    EXPECT_EQ(sim::PageProtection(0x400000), kPageExecuteReadWrite);
  }
  EXPECT_EQ(sim::PageProtection(0x400000), common::kPageReadOnly);
  {
    ProtectionScope scope(0x900000, 4);
    EXPECT_FALSE(scope.lifted);
  }
  EXPECT_EQ(sim::EventsOf(EventKind::kRestore).size(), 1u);
}

TEST(JumpDisplacementTest, CountsFromTheByteAfterTheJump) {
  struct Case {
    HostAddress site, routine;
    std::uint32_t displacement;
  } cases[] = {
      {0x401000, 0x400000, 0xFFFFEFFB},  // backwards: -4101
      {0x401000, 0x401005, 0},           // the next instruction
      {0x401000, 0x402000, 0x00000FFB},  // forwards
      {0xFFFFFFF0, 0x00000010, 0x1B},    // wraps over the top of the address space
      {0x00000010, 0xFFFFFFF0, 0xFFFFFFDB},
  };
  for (const auto& c : cases) EXPECT_EQ(JumpDisplacement(c.site, c.routine), c.displacement);
}

TEST_F(PatchTest, JumpHookWritesExactlyFiveBytesOpcodeFirstEachWithItsOwnLift) {
  sim::MapPages(0x400000, 0x2000, common::kPageExecuteRead);
  InstallJumpHook(0x401000, 0x400000);

  const auto& ev = sim::Events();
  ASSERT_EQ(ev.size(), 6u);
  ExpectLift(ev[0], 0x401000, 1, common::kPageExecuteRead);
  ExpectStore(ev[1], 0x401000, {0xE9});
  ExpectRestore(ev[2], 0x401000, 1, common::kPageExecuteRead);
  ExpectLift(ev[3], 0x401001, 4, common::kPageExecuteRead);
  ExpectStore(ev[4], 0x401001, {0xFB, 0xEF, 0xFF, 0xFF});
  ExpectRestore(ev[5], 0x401001, 4, common::kPageExecuteRead);
  EXPECT_EQ(sim::PeekByte(0x400FFF), 0xCC);
  EXPECT_EQ(sim::PeekByte(0x401005), 0xCC);
  EXPECT_EQ(sim::PageProtection(0x401000), common::kPageExecuteRead);
}

TEST_F(PatchTest, JumpHookHalvesFailIndependently) {
  // The opcode's page is mapped, the displacement's second page is not.
  sim::MapPages(0x400000, 0x1000, common::kPageExecuteRead);
  InstallJumpHook(0x400FFE, 0x401003);
  EXPECT_EQ(sim::PeekByte(0x400FFE), 0xE9);
  EXPECT_EQ(sim::PeekByte(0x400FFF), 0xCC);
  EXPECT_EQ(sim::EventsOf(EventKind::kStore).size(), 1u);
  EXPECT_EQ(sim::EventsOf(EventKind::kRestore).size(), 1u);
}

// A write that straddles two pages leaves both with the first page's
// protection, and the two halves of a jump hook are lifted each on its own
// (both shown above). Neither can harm a host while no row of a patch table
// and no hook site crosses the edge of a 4 KiB page; the day one does, this
// says which.
TEST(PageEdgeTest, NoTableRowAndNoHookSiteStraddlesAPage) {
  constexpr std::uint32_t kPageBytes = 0x1000;
  const auto on_one_page = [](std::uint32_t first, std::uint32_t length) {
    return first / kPageBytes == (first + length - 1) / kPageBytes;
  };
  const struct {
    const char* table;
    std::span<const oracle::Row> rows;
  } tables[] = {
      {"season, game build B", oracle::kSeasonGameB},
      {"season, game build A", oracle::kSeasonGameA},
      {"season, editor", oracle::kSeasonEditor},
      {"character tables", oracle::kCharTableRows},
  };
  for (const auto& t : tables)
    for (const oracle::Row& row : t.rows)
      EXPECT_TRUE(on_one_page(row.address, row.width))
          << t.table << ": the row at 0x" << std::hex << row.address;
  const struct {
    const char* hook;
    oracle::Address site;
  } hooks[] = {
      {"table length", oracle::kCharTableLengthSite},
      {"reserve name, game", oracle::kGameReserve.site},
      {"reserve name, editor 13", oracle::kEditor13Reserve.site},
      {"reserve name, other editors", oracle::kEditorOtherReserve.site},
  };
  for (const auto& h : hooks)
    EXPECT_TRUE(on_one_page(h.site, 5)) << h.hook << ": the jump at 0x" << std::hex << h.site;
}

}  // namespace
