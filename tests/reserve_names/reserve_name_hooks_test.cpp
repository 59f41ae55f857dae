// The name choice of the game's and the editors' reserve-name routines, with
// host memory and the editors' number routines supplied by the test. Where
// the routines look comes from the oracle (support/oracle.h).
#include "reserve_names/reserve_name_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/oracle.h"

using hostpatch::HostAddress;

namespace {

// A few blocks of host memory at their host addresses, and the editors'
// number routines as a table of results with a log of their calls.
class FakeHost {
 public:
  // Each block starts as 0xCC bytes, so anything the routine reads that the test never put there
  // shows up as 0xCC. Mapping the same base again resets that block.
  void Map(HostAddress base, std::size_t size) { blocks_[base].assign(size, 0xCC); }

  // Looks through the blocks for the one holding the address. The test `address - base < size` is
  // used instead of comparing with `base + size`, so it cannot overflow. An unmapped address
  // records a failure and returns a shared 256-byte scratch area, so the routine can go on
  // running. Bytes written there are not seen by ChangedBytes.
  void* At(HostAddress address) {
    for (auto& [base, bytes] : blocks_)
      if (address >= base && address - base < bytes.size()) return &bytes[address - base];
    ADD_FAILURE() << "the routine reached unmapped host address 0x" << std::hex << address;
    static std::uint8_t scratch[256];
    return scratch;
  }

  // Only the first byte's address is looked up, so the caller must keep all four bytes inside one
  // block. memcpy puts the value in host byte order.
  void PutDword(HostAddress address, std::uint32_t value) {
    std::memcpy(At(address), &value, sizeof value);
  }
  void PutByte(HostAddress address, std::uint8_t value) {
    *static_cast<std::uint8_t*>(At(address)) = value;
  }
  // Copies the terminator too, so "Easton" writes 7 units, which is 14 bytes.
  void PutText(HostAddress address, const std::u16string& text) {
    std::memcpy(At(address), text.c_str(), (text.size() + 1) * sizeof(char16_t));
  }
  // Reads four bytes from one block, the same way PutDword writes them.
  std::uint32_t Dword(HostAddress address) {
    std::uint32_t value;
    std::memcpy(&value, At(address), sizeof value);
    return value;
  }
  // Reads up to the first zero unit. The text must end inside its block.
  std::u16string Text(HostAddress address) { return static_cast<const char16_t*>(At(address)); }

  // Every host byte that differs from the copy taken by Snapshot().
  void Snapshot() { before_ = blocks_; }
  // Compares every mapped byte with the copy Snapshot took. `before_.at` throws for a block mapped
  // after the snapshot, so Snapshot must follow every Map.
  std::vector<HostAddress> ChangedBytes() const {
    std::vector<HostAddress> changed;
    for (const auto& [base, bytes] : blocks_)
      for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] != before_.at(base)[i]) changed.push_back(base + static_cast<HostAddress>(i));
    return changed;
  }

  // results gives the value each number routine returns, by routine address. calls logs each call
  // in order, as the routine and the object passed in ECX.
  std::map<HostAddress, std::uint32_t> results;            // by routine address
  std::vector<std::pair<HostAddress, HostAddress>> calls;  // routine, ECX

  // Bundles this object with two captureless lambdas as the routine's view of the host. One hands
  // out memory through At. The other stands in for calling a host routine. The FakeHost must
  // outlive every use of the returned value.
  ReserveHost Host() {
    return {this, [](void* c, HostAddress a) { return static_cast<FakeHost*>(c)->At(a); },
            [](void* c, HostAddress routine, HostAddress object) {
              auto* self = static_cast<FakeHost*>(c);
              // The call is logged before the lookup, so even a call to an unknown routine appears
              // in calls. Such a call then gets 0 and a failure.
              self->calls.emplace_back(routine, object);
              const auto it = self->results.find(routine);
              if (it == self->results.end()) {
                ADD_FAILURE() << "call of unknown host routine 0x" << std::hex << routine;
                return 0u;
              }
              return it->second;
            }};
  }

 private:
  // blocks_ is keyed by base address. before_ is the copy taken by Snapshot.
  std::map<HostAddress, std::vector<std::uint8_t>> blocks_, before_;
};

// Every changed byte lies in one of the ranges [first, first + length).
void ExpectChangesWithin(const FakeHost& host,
                         std::initializer_list<std::pair<HostAddress, std::uint32_t>> ranges) {
  // Each changed byte must fall in at least one range. For example, {kFlag, 4} allows only kFlag
  // to kFlag + 3.
  for (HostAddress a : host.ChangedBytes()) {
    bool inside = false;
    for (const auto& [first, length] : ranges) inside |= (a >= first && a - first < length);
    EXPECT_TRUE(inside) << "host byte 0x" << std::hex << a << " changed";
  }
}

// Builds an entry whose name is made at run time, such as "%s" followed by 59 'b's. The name array
// is zeroed by {}, and copy writes at most capacity - 1 units, so a terminator always remains.
// EXPECT_LT flags a name that would be cut.
ReserveNameEntry Entry(std::int32_t id, const std::u16string& name) {
  ReserveNameEntry entry{id, {}};
  EXPECT_LT(name.size(), kReserveNameCapacity);
  name.copy(entry.name, kReserveNameCapacity - 1);
  return entry;
}

// ---- FormatReserveName ----

// U+1F600 as UTF-16: a surrogate pair.
const std::u16string kPair = {0xD83D, 0xDE00};

// The capacity counts units including the terminator. With "ab%s" and capacity 4, three units fit:
// "abE". With "%s" plus 64 'x's and capacity 64, "Easton" (6 units) plus 57 'x's fills the 63
// units.
TEST(FormatReserveNameTest, PutsTheClubNameIntoThePattern) {
  const std::u16string x64(64, u'x'), y65(65, u'y');
  const std::u16string x61(61, u'x'), x62(62, u'x'), y57(57, u'y'), y58(58, u'y');
  const struct {
    std::u16string pattern, club;
    std::size_t capacity;
    std::u16string expected;
  } cases[] = {
      {u"%s B", u"Easton", 64, u"Easton B"},
      {u"%s Res", u"Easton", 64, u"Easton Res"},
      {u"Reserves", u"Easton", 64, u"Reserves"},
      {u"%s %s", u"Easton", 64, u"Easton Easton"},
      {u"100%% %s", u"Easton", 64, u"100% Easton"},
      {u"%%s", u"Easton", 64, u"%s"},
      {u"%%%s", u"Easton", 64, u"%Easton"},
      {u"%d %s", u"Easton", 64, u"%d Easton"},
      {u"%S %n %x", u"Easton", 64, u"%S %n %x"},
      {u"%s %", u"Easton", 64, u"Easton %"},
      {u"%", u"Easton", 64, u"%"},
      {u"", u"Easton", 64, u""},
      {u"%s", u"", 64, u""},
      {u"%s%%", u"100%s", 64, u"100%s%"},  // the club's name is text, not a pattern
      {u"%s" + x64, u"Easton", 64, u"Easton" + std::u16string(57, u'x')},
      {y65, u"Easton", 60, std::u16string(59, u'y')},
      {u"ab%s", u"Easton", 4, u"abE"},
      {u"a%%b", u"Easton", 2, u"a"},
      {u"%s B", u"Easton", 1, u""},
      // A cut never splits a surrogate pair: the game's 64 units, the editors' 60.
      {u"%s" + kPair, x62, 64, x62},
      {u"%s" + kPair, x61, 64, x61 + kPair},
      {u"%s" + std::u16string(56, u'x') + kPair, u"Easton", 64,
       u"Easton" + std::u16string(56, u'x')},
      {u"%s", y58 + kPair, 60, y58},
      {u"%s" + kPair, y57, 60, y57 + kPair},
      {u"%s" + kPair + u"B", y57, 60, y57 + kPair},
  };
  for (const auto& c : cases) {
    // The trace narrows each UTF-16 unit to a char, which is enough for the ASCII patterns used
    // here.
    SCOPED_TRACE(std::string(c.pattern.begin(), c.pattern.end()) + " / " +
                 std::to_string(c.capacity));
    // Eight '#' units past the capacity let the loop below catch any write beyond it.
    std::vector<char16_t> buffer(c.capacity + 8, u'#');
    FormatReserveName(buffer.data(), c.capacity, c.pattern.c_str(), c.club.c_str());
    EXPECT_EQ(std::u16string(buffer.data()), c.expected);
    for (std::size_t i = c.capacity; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], u'#') << i;
  }
}

// With a capacity of 0, not even a terminator is written.
TEST(FormatReserveNameTest, NothingIsWrittenIntoNoRoom) {
  char16_t buffer[2] = {u'#', u'#'};
  FormatReserveName(buffer, 0, u"%s B", u"Easton");
  EXPECT_EQ(buffer[0], u'#');
}

// ---- The game ----

constexpr HostAddress kClub = 0x05000000;  // the club object
constexpr HostAddress kClubName = 0x05100000;
// Where the game's routine looks for its flag and two buffers comes from the oracle.
constexpr HostAddress kFlag = oracle::kGameReserve.flag;
constexpr const HostAddress (&kGameBuffer)[2] = oracle::kGameReserve.buffers;
// UTF-16 units are two bytes each.
constexpr std::uint32_t kGameBufferBytes = 2 * oracle::kGameReserveBufferUnits;

class GameReserveNameTest : public ::testing::Test {
 protected:
  // The block at 0x3124E00 must cover the flag and both buffers, or At reports the access. The
  // default club has team 0x1234 and country 14.
  void SetUp() override {
    host_.Map(kClub, 0x200);
    host_.Map(kClubName, 0x100);
    host_.Map(0x3124E00, 0x600);  // the flag, both buffers and what lies around them
    host_.PutText(kClubName, u"Easton");
    host_.PutDword(kFlag, 0);
    SetClub(0x1234, 14);
  }

  // The neighbours of the country byte are set, so a wider read shows.
  void SetClub(std::uint32_t team, std::uint8_t country) {
    // The team number is a full dword, read at the oracle's team offset.
    host_.PutDword(kClub + oracle::kGameReserve.team_offset, team);
    host_.PutByte(kClub + oracle::kGameReserve.country_offset - 1, 0x5A);
    host_.PutByte(kClub + oracle::kGameReserve.country_offset, country);
    host_.PutByte(kClub + oracle::kGameReserve.country_offset + 1, 0xA5);
  }

  // Snapshot is taken just before the call, so ChangedBytes shows only what this call wrote.
  const char16_t* Call() {
    host_.Snapshot();
    return ReserveNameInGame(host_.Host(), countries_, teams_, kClub, kClubName);
  }

  FakeHost host_;
  ReserveNameList countries_, teams_;
};

TEST_F(GameReserveNameTest, FlagFlipsFirstAndTheNewValuePicksTheBuffer) {
  countries_ = {{14, u"%s B"}};
  const struct {
    std::uint32_t flag_before;
    int buffer;
    std::uint32_t flag_after;
  } cases[] = {{0, 1, 1}, {1, 0, 0}, {2, 1, 1}, {3, 0, 0}, {0xFFFFFFFF, 0, 0}, {0x80000000, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag_before);
    host_.PutDword(kFlag, c.flag_before);
    const char16_t* name = Call();
    EXPECT_EQ(name, host_.At(kGameBuffer[c.buffer]));
    EXPECT_EQ(host_.Text(kGameBuffer[c.buffer]), u"Easton B");
    EXPECT_EQ(host_.Dword(kFlag), c.flag_after);
    ExpectChangesWithin(host_, {{kFlag, 4}, {kGameBuffer[c.buffer], kGameBufferBytes}});
  }
}

TEST_F(GameReserveNameTest, TwoCallsFillBothBuffersInTurn) {
  countries_ = {{14, u"%s B"}};
  // SetUp left the flag at 0, so the first call sets it to 1 and uses buffer 1. The second call
  // sets it back to 0 and uses buffer 0.
  EXPECT_EQ(Call(), host_.At(kGameBuffer[1]));
  host_.PutText(kClubName, u"Weston");
  EXPECT_EQ(Call(), host_.At(kGameBuffer[0]));
  EXPECT_EQ(host_.Text(kGameBuffer[1]), u"Easton B");  // the first result is still intact
  EXPECT_EQ(host_.Text(kGameBuffer[0]), u"Weston B");
}

// A team match returns a pointer into the entry's own name storage. No host byte is written and
// the flag stays 0.
TEST_F(GameReserveNameTest, TeamEntryIsReturnedByItsStoredNameAndTouchesNothing) {
  teams_ = {{0x11, u"Other"}, {0x3F1, u"Harbour Town Colts"}};
  countries_ = {{14, u"%s B"}};
  SetClub(0x3F1, 14);
  const char16_t* name = Call();
  EXPECT_EQ(name, teams_[1].name);
  EXPECT_TRUE(host_.ChangedBytes().empty());
  EXPECT_EQ(host_.Dword(kFlag), 0u);
}

// 270 is 0x10E, whose low byte is 14. 253 is 0xFD, which is -3 as a signed byte. Neither may
// match, so ids must be compared in full and without sign extension. A miss falls back to "%s
// Res". A team number of 0x100003F1 must not match 0x3F1.
TEST_F(GameReserveNameTest, TeamAndCountryNumbersDecideTheName) {
  const ReserveNameList country14 = {{14, u"%s B"}};
  const ReserveNameList wide = {{270, u"%s X"}, {-3, u"%s Y"}};
  const ReserveNameList none;
  const struct {
    const char* what;
    std::uint32_t team;
    std::uint8_t country;
    const ReserveNameList& countries;
    std::u16string expected;
  } cases[] = {
      {"country entry", 0x3F2, 14, country14, u"Easton B"},
      {"no country entry", 0x3F2, 15, country14, u"Easton Res"},
      {"all 32 bits of the team number count", 0x100003F1, 14, country14, u"Easton B"},
      {"an entry of 270 is no entry of 14", 0x3F2, 14, wide, u"Easton Res"},
      {"negative ids never match", 0x3F2, 253, wide, u"Easton Res"},
      {"no entries at all", 0x3F2, 14, none, u"Easton Res"},
  };
  // Set once, so every team number except 0x3F1 goes on to the country lookup.
  teams_ = {{0x3F1, u"Harbour Town Colts"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetClub(c.team, c.country);
    countries_ = c.countries;
    EXPECT_EQ(std::u16string(Call()), c.expected);
  }
}

// The game's buffers hold 63 units and the terminator; a cut keeps
// surrogate pairs whole.
TEST_F(GameReserveNameTest, LongResultIsCutWithinTheBuffer) {
  // "Eastonville" is 11 units and the 59 'b's make 70 in all. Only 63 fit: 11 plus 52 'b's.
  const struct {
    const char* what;
    std::u16string club, pattern, expected;
  } cases[] = {
      {"70 units keep 63", u"Eastonville", u"%s" + std::u16string(59, u'b'),
       u"Eastonville" + std::u16string(52, u'b')},
      {"a pair at units 63 and 64 goes", std::u16string(62, u'x'), u"%s" + kPair,
       std::u16string(62, u'x')},
      {"a pair at units 62 and 63 stays", std::u16string(61, u'x'), u"%s" + kPair,
       std::u16string(61, u'x') + kPair},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_.PutText(kClubName, c.club);
    countries_ = {Entry(14, c.pattern)};
    // Resetting the flag to 0 each time puts every result in buffer 1, which the checks below
    // read.
    host_.PutDword(kFlag, 0);
    EXPECT_EQ(std::u16string(Call()), c.expected);
    EXPECT_EQ(host_.Text(kGameBuffer[1]), c.expected);
    ExpectChangesWithin(host_, {{kFlag, 4}, {kGameBuffer[1], kGameBufferBytes}});
  }
}

// ---- The editors ----

// The plug-in's layout of each build, and where the oracle says its routine
// must look.
struct EditorFacts {
  // These are references to the static tables, which outlive kEditors.
  const EditorReserveLayout& layout;
  const oracle::EditorReserveFacts& facts;
};

const EditorFacts kEditors[] = {
    {kEditor13ReserveLayout, oracle::kEditor13Reserve},
    {kEditorOtherReserveLayout, oracle::kEditorOtherReserve},
};

// The editors' buffers are measured in bytes, two per unit.
constexpr std::uint32_t kEditorBufferBytes = 2 * oracle::kEditorReserveBufferUnits;

constexpr HostAddress kEditorClub = 0x06000000;
// Where the number routines are told to look: the club object + 8.
constexpr HostAddress kNumbers = kEditorClub + oracle::kEditorNumbersOffset;

class EditorReserveNameTest : public ::testing::Test {
 protected:
  // Both mapped regions must hold the counter and buffers of their builds. The name slots hold
  // "Club0" to "Club3".
  void SetUp() override {
    host_.Map(kEditorClub, 0x200);
    host_.Map(0x719E00, 0x300);  // build 13's buffers and counter, and around them
    host_.Map(0x71BE00, 0x300);  // the other builds'
    // Name slots 0 to 3 from offset 16, 60 bytes each.
    for (std::uint32_t i = 0; i < 4; ++i)
      host_.PutText(kEditorClub + oracle::kEditorNameSlotsOffset + oracle::kEditorNameSlotBytes * i,
                    u"Club" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
  }

  // The team routine is set to return team and the country routine to return country. The call log
  // is cleared and the snapshot taken so that each check sees only this call.
  const char16_t* Call(const EditorFacts& e, std::uint32_t index, std::uint32_t team,
                       std::uint32_t country) {
    host_.results = {{e.facts.team_routine, team}, {e.facts.country_routine, country}};
    host_.calls.clear();
    host_.Snapshot();
    return ReserveNameInEditor(host_.Host(), e.layout, countries_, teams_, kEditorClub, index);
  }

  FakeHost host_;
  ReserveNameList countries_, teams_;
};

TEST_F(EditorReserveNameTest, CounterOldValuePicksTheBufferThenAdvances) {
  const struct {
    std::uint32_t before;
    int buffer;
    std::uint32_t after;
  } cases[] = {{0, 0, 1}, {1, 1, 2}, {2, 2, 3}, {3, 3, 0}, {6, 2, 3}, {0xFFFFFFFF, 3, 0}};
  countries_ = {{14, u"%s B"}};
  for (const auto& e : kEditors) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(e.facts.build) + " counter " + std::to_string(c.before));
      host_.PutDword(e.facts.counter, c.before);
      const char16_t* name = Call(e, 0, 0x3F2, 14);
      EXPECT_EQ(name, host_.At(e.facts.buffers[c.buffer]));
      EXPECT_EQ(host_.Text(e.facts.buffers[c.buffer]), u"Club0 B");
      EXPECT_EQ(host_.Dword(e.facts.counter), c.after);
      ExpectChangesWithin(host_,
                          {{e.facts.counter, 4}, {e.facts.buffers[c.buffer], kEditorBufferBytes}});
    }
  }
}

// Both routines are called in this order, team first, each with ECX set to the object plus 8.
TEST_F(EditorReserveNameTest, NumberRoutinesAreCalledOnTheObjectPlusEight) {
  countries_ = {{14, u"%s B"}};
  for (const auto& e : kEditors) {
    SCOPED_TRACE(e.facts.build);
    host_.PutDword(e.facts.counter, 0);
    Call(e, 0, 0x3F2, 14);
    const std::vector<std::pair<HostAddress, HostAddress>> expected = {
        {e.facts.team_routine, kNumbers}, {e.facts.country_routine, kNumbers}};
    EXPECT_EQ(host_.calls, expected);
  }
}

// An id of -1 matches the team number 0xFFFFFFFF bit for bit. The country routine is never called,
// and the counter stays at 2.
TEST_F(EditorReserveNameTest, TeamEntryNeedsNoCountryAndTouchesNothing) {
  teams_ = {{-1, u"All Ones"}};
  countries_ = {{14, u"%s B"}};
  for (const auto& e : kEditors) {
    SCOPED_TRACE(e.facts.build);
    host_.PutDword(e.facts.counter, 2);
    EXPECT_EQ(Call(e, 0, 0xFFFFFFFF, 14), teams_[0].name);
    const std::vector<std::pair<HostAddress, HostAddress>> expected = {
        {e.facts.team_routine, kNumbers}};
    EXPECT_EQ(host_.calls, expected);
    EXPECT_TRUE(host_.ChangedBytes().empty());
  }
}

// 0x10E and 0xFFFFFF0E both reduce to country 14, while 0x0F is 15 and falls back to "Res". The
// editors keep 59 units: "Club1" (5) plus 54 'y's. A pair at units 59–60 is dropped whole.
TEST_F(EditorReserveNameTest, InputsFromTheRoutinesAndTheNameSlot) {
  const struct {
    const char* what;
    std::uint32_t index;
    std::uint32_t country;
    std::u16string pattern;
    std::u16string expected;
  } cases[] = {
      {"slot 2 at offset 136", 2, 14, u"%s B", u"Club2 B"},
      {"slot 0 at offset 16", 0, 14, u"%s B", u"Club0 B"},
      {"only the low 8 bits of the country", 3, 0x10E, u"%s B", u"Club3 B"},
      {"upper bits set", 1, 0xFFFFFF0E, u"%s B", u"Club1 B"},
      {"other country", 1, 0x0F, u"%s B", u"Club1 Res"},
      {"65 units keep 59", 1, 14, u"%s" + std::u16string(60, u'y'),
       u"Club1" + std::u16string(54, u'y')},
      {"a pair at units 59 and 60 goes", 1, 14, u"%s" + std::u16string(53, u'y') + kPair,
       u"Club1" + std::u16string(53, u'y')},
      {"a pair at units 58 and 59 stays", 1, 14, u"%s" + std::u16string(52, u'y') + kPair,
       u"Club1" + std::u16string(52, u'y') + kPair},
  };
  for (const auto& e : kEditors) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(e.facts.build) + ": " + c.what);
      // The entry for 270 comes first, so comparing ids by their low byte (270 becomes 14) would
      // return "wrong".
      countries_ = {{270, u"wrong"}, Entry(14, c.pattern)};
      // The old counter value of 1 puts the result in buffer 1.
      host_.PutDword(e.facts.counter, 1);
      EXPECT_EQ(std::u16string(Call(e, c.index, 0x3F2, c.country)), c.expected);
      ExpectChangesWithin(host_, {{e.facts.counter, 4}, {e.facts.buffers[1], kEditorBufferBytes}});
    }
  }
}

}  // namespace
