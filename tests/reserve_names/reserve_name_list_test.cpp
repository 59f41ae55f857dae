// The search of a reserve-name list: the first entry with the id, found
// wherever the eight-a-step scan puts it.
#include "reserve_names/reserve_name_list.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace {

TEST(FindReserveEntryTest, FirstEntryWithTheIdByItsStoredName) {
  const ReserveNameList list = {{14, u"%s B"}, {-3, u"neg"}, {14, u"%s II"}, {270, u"big"}};
  EXPECT_EQ(FindReserveEntry(list, 14), list[0].name);
  EXPECT_EQ(FindReserveEntry(list, -3), list[1].name);
  EXPECT_EQ(FindReserveEntry(list, 270), list[3].name);
  EXPECT_EQ(FindReserveEntry(list, 15), nullptr);
  EXPECT_EQ(FindReserveEntry({}, 0), nullptr);
}

// Longer lists, searched eight entries a step and then one by one: the key at
// two positions (or one), and the lower position must win wherever they fall.
TEST(FindReserveEntryTest, FirstOfTwoWinsInABlockAcrossABlockEdgeAndInTheTail) {
  constexpr std::int32_t kKey = 14;
  constexpr std::size_t kNone = SIZE_MAX;
  const struct {
    const char* what;
    std::size_t size, first, second;  // second kNone: the key once
  } cases[] = {
      {"both in the first block", 9, 0, 1},
      {"either side of the block edge", 9, 7, 8},
      {"both in the tail", 19, 17, 18},
      {"first block and second", 19, 3, 12},
      {"last of a block and the tail", 19, 15, 16},
      {"once, the tail's only entry", 9, 8, kNone},
      {"once, last of the second block", 19, 15, kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReserveNameList list;
    for (std::size_t i = 0; i < c.size; ++i) {
      const bool key = i == c.first || i == c.second;
      ASSERT_TRUE(list.Append({key ? kKey : static_cast<std::int32_t>(1000 + i), {}}));
    }
    EXPECT_EQ(FindReserveEntry(list, kKey), list[c.first].name);
    EXPECT_EQ(FindReserveEntry(list, 15), nullptr);
  }
}

}  // namespace
