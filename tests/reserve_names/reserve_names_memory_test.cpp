// The names reader's memory: reading costs no memory per line, whatever the
// lines' length (the reader allocates nothing; the entries go to the lists'
// own storage), and when the lists cannot grow, the entries read so far are
// kept and reading stops. A binary of its own, as it replaces the global
// operator new to count allocations and realloc to refuse one on request.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "reserve_names/reserve_names_file.h"
#include "reserve_names_test_files.h"

namespace {
bool counting = false;
int allocations = 0;
// The realloc call, counted from 1 once armed, that returns nullptr; 0: none.
int failing_realloc = 0;
int reallocs = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

// The lists grow with realloc; the one it would be otherwise (the C library's,
// or the sanitizer's) does the work.
extern "C" void* realloc(void* p, std::size_t size) noexcept {
  using Realloc = void* (*)(void*, std::size_t);
  static const auto next = reinterpret_cast<Realloc>(dlsym(RTLD_NEXT, "realloc"));
  if (failing_realloc != 0 && ++reallocs == failing_realloc) return nullptr;
  return next(p, size);
}

namespace {

using reserve_names_test::ScratchDirectory;

TEST(ReserveNamesMemoryTest, MegabyteLinesAllocateNothingButTheEntry) {
  ScratchDirectory dir;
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

struct Seen {
  std::uint64_t line;
  ReserveLineOutcome outcome;
  bool has_entry;
  bool name_cut;
  std::uint64_t column;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
  *os << "{line " << s.line << ", outcome " << static_cast<int>(s.outcome) << ", entry "
      << s.has_entry << ", cut " << s.name_cut << ", column " << s.column << "}";
}

void Watch(void* context, const ReserveLineReport& r) {
  static_cast<std::vector<Seen>*>(context)->push_back(
      {r.line, r.outcome, r.entry != nullptr, r.name_cut, r.column});
}

std::vector<std::int32_t> Ids(const ReserveNameList& list) {
  std::vector<std::int32_t> ids;
  for (const ReserveNameEntry& e : list) ids.push_back(e.id);
  return ids;
}

// A list takes 16 entries, then 32, 64...: one realloc each time it is full.
// Refused, it keeps its entries, the line is told kNoMemory (its name cut or
// not, its length), and nothing after that line is read.
TEST(ReserveNamesMemoryTest, ListThatCannotGrowKeepsItsEntriesAndReadingStops) {
  std::string sixteen;
  for (int id = 1; id <= 16; ++id) sixteen += "COUNTRY " + std::to_string(id) + " \"%s B\"\n";
  const std::string long_name = "COUNTRY 17 \"" + std::string(70, 'n') + "\"";  // 83 bytes
  const std::vector<std::int32_t> first_sixteen = {1, 2,  3,  4,  5,  6,  7,  8,
                                                   9, 10, 11, 12, 13, 14, 15, 16};
  std::vector<Seen> entries_1_to_16;
  for (std::uint64_t line = 1; line <= 16; ++line)
    entries_1_to_16.push_back(
        {line, ReserveLineOutcome::kEntry, true, false, line < 10 ? 16u : 17u});
  struct Case {
    const char* what;
    std::string bytes;
    int failing_realloc;
    std::vector<std::int32_t> countries, teams;
    std::vector<Seen> last_reports;  // the reports from the first one that differs from an entry
  } cases[] = {
      {"the countries' second growth, at the 17th entry",
       sixteen + long_name + "\nTEAM 1 \"x\"\nCOUNTRY 18 \"y\"\n",
       2,
       first_sixteen,
       {},
       {{17, ReserveLineOutcome::kNoMemory, false, true, 83}}},
      {"the teams' first growth, after a country entry",
       "COUNTRY 1 \"a\"\nTEAM 3F1 \"Harbour Town Colts\"\nCOUNTRY 2 \"b\"\n",
       2,
       {1},
       {},
       {{2, ReserveLineOutcome::kNoMemory, false, false, 29}}},
      {"the very first entry, a remark before it",
       "# names\nTEAM 1 \"a\nTEAM 2 \"b\"\n",
       1,
       {},
       {},
       {{1, ReserveLineOutcome::kRemark, false, false, 7},
        {2, ReserveLineOutcome::kNoMemory, false, false, 9}}},
  };
  ScratchDirectory dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.Write("reservenames.dat", c.bytes);
    for (const bool observed : {false, true}) {
      ReserveNameList countries, teams;
      std::vector<Seen> seen;
      const ReserveLineObserver observer{&seen, Watch};
      reallocs = 0;
      failing_realloc = c.failing_realloc;
      LoadReserveNames(countries, teams, path.c_str(), observed ? &observer : nullptr);
      failing_realloc = 0;
      EXPECT_EQ(Ids(countries), c.countries);
      EXPECT_EQ(Ids(teams), c.teams);
      if (!observed) continue;
      ASSERT_GE(seen.size(), c.last_reports.size());
      const std::vector<Seen> last(seen.end() - static_cast<std::ptrdiff_t>(c.last_reports.size()),
                                   seen.end());
      EXPECT_EQ(last, c.last_reports);
      for (std::size_t i = 0; i + c.last_reports.size() < seen.size(); ++i)
        EXPECT_EQ(seen[i].outcome, ReserveLineOutcome::kEntry) << "line " << seen[i].line;
      if (c.countries.size() == 16) {
        EXPECT_EQ(std::vector<Seen>(seen.begin(), seen.begin() + 16), entries_1_to_16);
      }
    }
  }
}

// A list that could not grow is whole and usable: it grows again when memory
// is there.
TEST(ReserveNamesMemoryTest, ListGrowsAgainAfterARefusal) {
  ScratchDirectory dir;
  ReserveNameList countries, teams;
  reallocs = 0;
  failing_realloc = 1;
  LoadReserveNames(countries, teams, dir.Write("a.dat", "COUNTRY 1 \"a\"\n").c_str());
  failing_realloc = 0;
  EXPECT_TRUE(countries.empty());
  LoadReserveNames(countries, teams, dir.Write("b.dat", "COUNTRY 2 \"b\"\n").c_str());
  ASSERT_EQ(countries.size(), 1u);
  EXPECT_EQ(countries[0].id, 2);
  EXPECT_EQ(std::u16string(countries[0].name), u"b");
}

}  // namespace
