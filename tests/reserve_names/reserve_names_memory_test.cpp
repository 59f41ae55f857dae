// Reading a names file costs no memory per line, whatever the lines' length:
// the reader allocates nothing, and the entries go to the lists' own storage.
// A binary of its own, as it replaces the global operator new to count
// allocations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "reserve_names_file.h"
#include "reserve_names_test_files.h"

namespace {
bool counting = false;
int allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(ReserveNamesMemoryTest, MegabyteLinesAllocateNothingButTheEntry) {
  reserve_names_test::ScratchDirectory dir;
  const std::string mega(1 << 20, 'x');
  const std::string path = dir.Write(
      "reservenames.dat", mega + "\nCOUNTRY 1 " + std::string(1 << 20, '"') + "\nTEAM 3F1 \"" +
                              mega + "\"\nCOUNTRY " + std::string(1 << 20, '7') + " \"a\"\n");
  ReserveNameList countries, teams;
  counting = true;
  LoadReserveNames(countries, teams, path.c_str());
  counting = false;
  EXPECT_EQ(countries.size(), 1u);
  EXPECT_EQ(teams.size(), 1u);
  EXPECT_EQ(allocations, 0);
}

}  // namespace
