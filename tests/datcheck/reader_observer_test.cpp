// The readers' observer: it sees exactly what the readers store, and being
// watched changes nothing of what they read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reserve_names/reserve_names_file.h"
#include "season_common/season_settings.h"
#include "support/scratch_directory.h"

namespace {

using test_support::ScratchDirectory;

struct Stored {
  ReserveKeyword keyword;
  std::int32_t id;
  std::u16string name;
  bool operator==(const Stored&) const = default;
};

struct Watched {
  std::vector<ReserveLineReport> reports;
  std::vector<Stored> entries;  // copied when reported
  const ReserveNameList* countries;
  const ReserveNameList* teams;
  bool entry_is_last_of_its_list = true;
};

void Watch(void* context, const ReserveLineReport& report) {
  auto& w = *static_cast<Watched*>(context);
  w.reports.push_back(report);
  if (report.entry == nullptr) return;
  w.entries.push_back({report.keyword, report.entry->id, report.entry->name});
  const ReserveNameList& list =
      report.keyword == ReserveKeyword::kCountry ? *w.countries : *w.teams;
  w.entry_is_last_of_its_list &= !list.empty() && report.entry == &list[list.size() - 1];
}

std::vector<Stored> ListEntries(const ReserveNameList& list, ReserveKeyword keyword) {
  std::vector<Stored> out;
  for (const ReserveNameEntry& e : list) out.push_back({keyword, e.id, e.name});
  return out;
}

// A mixed file: entries of both kinds among remarks, near-misses, a long name,
// CR LF ends, a byte-order mark, and reading stopped by a bad byte in the
// middle of a line that still gives its entry.
const std::string kMixedFile =
    "\xEF\xBB\xBF# names\r\n"
    "COUNTRY 14 \"%s B\"\r\n"
    "Country 15 \"%s C\"\n"
    "TEAM 3F1 \"Harbour Town Colts\"\n"
    "\n"
    "TEAM G1 \"x\"\n"
    "COUNTRY 21 \"" +
    std::string(80, 'n') +
    "\"\n"
    "COUNTRY 14 \"%s II\"\n"
    "TEAM 1A2B \"Easton \xE2\x82\xAC\"\n"
    "COUNTRY 33\n"
    "TEAM 7 \"cut\xFF here\"\n"
    "COUNTRY 40 \"never read\"\n";

TEST(ReaderObserverTest, ObserverSeesExactlyTheEntriesTheListsGet) {
  ScratchDirectory dir;
  const std::string path = dir.Write("reservenames.dat", kMixedFile);

  ReserveNameList countries, teams;
  Watched w{{}, {}, &countries, &teams};
  const ReserveLineObserver observer{&w, Watch};
  LoadReserveNames(countries, teams, path.c_str(), &observer);

  std::vector<Stored> listed = ListEntries(countries, ReserveKeyword::kCountry);
  std::vector<Stored> observed_countries, observed_teams;
  for (const Stored& s : w.entries)
    (s.keyword == ReserveKeyword::kCountry ? observed_countries : observed_teams).push_back(s);
  EXPECT_EQ(observed_countries, listed);
  EXPECT_EQ(observed_teams, ListEntries(teams, ReserveKeyword::kTeam));
  EXPECT_EQ(countries.size(), 3u);
  EXPECT_EQ(teams.size(), 3u);
  EXPECT_TRUE(w.entry_is_last_of_its_list);

  // One report per line read, numbered from 1, the last where reading stopped.
  ASSERT_EQ(w.reports.size(), 11u);
  for (std::size_t i = 0; i < w.reports.size(); ++i) EXPECT_EQ(w.reports[i].line, i + 1);
  std::size_t with_entry = 0, cut = 0, stopped = 0;
  for (const ReserveLineReport& r : w.reports) {
    with_entry += r.entry != nullptr;
    EXPECT_EQ(r.entry != nullptr, r.outcome == ReserveLineOutcome::kEntry);
    cut += r.name_cut;
    stopped += r.invalid_utf8;
  }
  EXPECT_EQ(with_entry, 6u);
  EXPECT_EQ(cut, 1u);
  EXPECT_EQ(stopped, 1u);
  EXPECT_TRUE(w.reports.back().invalid_utf8);
  EXPECT_EQ(w.reports.back().column, 11u);  // TEAM 7 "cut
  EXPECT_EQ(w.reports[2].outcome, ReserveLineOutcome::kKeywordCase);
  EXPECT_EQ(w.reports[5].outcome, ReserveLineOutcome::kNoId);
  EXPECT_EQ(w.reports[9].outcome, ReserveLineOutcome::kNoQuote);

  // Without an observer the lists come out the same.
  ReserveNameList plain_countries, plain_teams;
  LoadReserveNames(plain_countries, plain_teams, path.c_str());
  EXPECT_EQ(ListEntries(plain_countries, ReserveKeyword::kCountry), listed);
  EXPECT_EQ(ListEntries(plain_teams, ReserveKeyword::kTeam),
            ListEntries(teams, ReserveKeyword::kTeam));
}

void WatchSeason(void* context, const SeasonLineReport& report) {
  static_cast<std::vector<SeasonLineReport>*>(context)->push_back(report);
}

// The year the observer is shown as taken is the one the plug-ins get, from the
// first key line; being watched makes the reader go on to the end, but never
// changes the year.
TEST(ReaderObserverTest, SeasonObserverSeesTheYearThePluginsGet) {
  const struct {
    const char* bytes;
    std::int32_t year;
    std::size_t taken_line;  // 0: none
    std::size_t lines;
  } cases[] = {
      {"remark\nSEASON_START_YEAR 2015\nSEASON_START_YEAR 2016\n", 2015, 2, 3},
      {"SEASON_START_YEAR 1999x\nSEASON_START_YEAR 2016", 1999, 1, 2},
      {"SEASON_START_YEAR=2015\nSEASON_START_YEAR\n", kDefaultSeasonStartYear, 0, 2},
  };
  ScratchDirectory dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string path = dir.Write("season.dat", c.bytes);
    const SeasonFileYear plain = ReadSeasonFile(path.c_str());

    std::vector<SeasonLineReport> reports;
    const SeasonLineObserver observer{&reports, WatchSeason};
    const SeasonFileYear observed = ReadSeasonFile(path.c_str(), &observer);
    EXPECT_EQ(observed.found, plain.found);
    EXPECT_EQ(observed.year, plain.year);
    EXPECT_EQ(observed.line, c.taken_line);
    EXPECT_EQ(observed.found ? observed.year : kDefaultSeasonStartYear, c.year);

    ASSERT_EQ(reports.size(), c.lines);
    std::size_t taken_line = 0;
    for (const SeasonLineReport& r : reports) {
      if (r.kind == SeasonLineKind::kKeyLine && r.read) {
        EXPECT_EQ(taken_line, 0u);
        taken_line = r.line;
        EXPECT_EQ(r.year, c.year);
      }
      EXPECT_EQ(r.read, c.taken_line == 0 || r.line <= c.taken_line);
    }
    EXPECT_EQ(taken_line, c.taken_line);
  }
}

}  // namespace
