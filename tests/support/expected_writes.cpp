/*
 * Builds the host trace the tests expect, from the oracle rows rather than the plug-ins' tables.
 * RowValue turns a row and a year into a 32-bit value, and RowWrites turns rows into byte writes
 * cut to each row's width. The Pages builders map each page-aligned address (address & ~(kPageSize
 * - 1)) to its protection, so the simulated host can be given those pages. AppendWriteSteps turns
 * writes and pages into the protect, write and protect-back step strings the host records.
 * SameSteps compares a recorded trace with the expected one and shows where they part.
 */
#include "support/expected_writes.h"

#include <gtest/gtest.h>

#include "common/text.h"

namespace test_support {

// kYearPlus adds in unsigned arithmetic, so overflow wraps instead of being undefined: INT32_MAX
// plus 1 gives 0x80000000, the bit pattern of INT32_MIN. kTableAddress treats n as a 1-based index
// into table_addresses. An n outside 1..size records a non-fatal test failure and yields 0.
std::uint32_t RowValue(const oracle::Row& row, std::int32_t year,
                       std::span<const std::uint32_t> table_addresses) {
  switch (row.value) {
    case oracle::Value::kYearPlus:
      return static_cast<std::uint32_t>(year) + static_cast<std::uint32_t>(row.n);
    case oracle::Value::kFixed:
      return static_cast<std::uint32_t>(row.n);
    case oracle::Value::kTableAddress:
      if (row.n >= 1 && static_cast<std::size_t>(row.n) <= table_addresses.size())
        return table_addresses[static_cast<std::size_t>(row.n) - 1];
      ADD_FAILURE() << "no address for table " << row.n;
      return 0;
  }
  // Reached only for a Value outside the three handled kinds.
  return 0;
}

// Game hosts get the single game row and every editor kind gets the editor table. Any other kind
// gets an empty span, meaning season_year_a writes nothing there.
std::span<const oracle::Row> SeasonYearARows(HostKind kind) {
  if (kind == HostKind::kGame) return oracle::kSeasonGameA;
  if (IsEditor(kind)) return oracle::kSeasonEditor;
  return {};
}

// season_year_b patches only the game, so every other kind gets no rows.
std::span<const oracle::Row> SeasonYearBRows(HostKind kind) {
  if (kind == HostKind::kGame) return oracle::kSeasonGameB;
  return {};
}

Writes RowWrites(std::span<const oracle::Row> rows, std::int32_t year,
                 std::span<const std::uint32_t> table_addresses) {
  Writes writes;
  for (const oracle::Row& row : rows) {
    std::vector<std::uint8_t> bytes = LittleEndian32(RowValue(row, year, table_addresses));
    // resize truncates, or zero-pads when the width is over four, so each write covers exactly the
    // row's width.
    bytes.resize(row.width);
    writes.push_back({row.address, bytes});
  }
  return writes;
}

// The displacement counts from the byte after the five-byte jump, and unsigned subtraction wraps
// for a routine below the site. For example, site 0x1000 and routine 0x2000 give E9 and then
// 0xFFB.
Writes JumpHookWrites(std::uint32_t site, std::uint32_t routine) {
  // The displacement counts from the byte after the five-byte jump.
  return {{site, {0xE9}}, {site + 1, LittleEndian32(routine - (site + 5))}};
}

// end is exclusive, and each byte gets its own one-byte zero write, in ascending address order per
// range.
Writes CharClearingWrites() {
  Writes writes;
  for (const oracle::ByteRange& range : oracle::kCharClearedRanges)
    for (std::uint32_t a = range.first; a != range.end; ++a) writes.push_back({a, {0}});
  return writes;
}

// The order is clearing first, then the table rows at year 0, then the jump hook. Step comparison
// is positional, so the plug-in must write in this same order.
Writes CharTablesWrites(std::span<const std::uint32_t> table_addresses,
                        std::uint32_t length_routine) {
  Writes writes = CharClearingWrites();
  Append(writes, RowWrites(oracle::kCharTableRows, 0, table_addresses));
  Append(writes, JumpHookWrites(oracle::kCharTableLengthSite, length_routine));
  return writes;
}

void Append(Writes& to, const Writes& more) { to.insert(to.end(), more.begin(), more.end()); }

// Every page touched by any byte of a write is marked. A later call overwrites an earlier
// protection for a shared page, so the order of AddPages calls decides the protection of pages
// that hold both data and code.
void AddPages(Pages& pages, const Writes& writes, std::uint32_t protection) {
  for (const ExpectedWrite& w : writes)
    for (std::uint32_t i = 0; i < w.bytes.size(); ++i)
      pages[(w.address + i) & ~(kPageSize - 1)] = protection;
}

void AddPages(Pages& pages, std::uint32_t address, std::uint32_t length, std::uint32_t protection) {
  for (std::uint32_t i = 0; i < length; ++i) pages[(address + i) & ~(kPageSize - 1)] = protection;
}

Pages SeasonPages() {
  Pages pages;
  // Year 0 is enough, since only the addresses and widths matter for which pages exist.
  for (auto rows : {std::span<const oracle::Row>(oracle::kSeasonGameA),
                    std::span<const oracle::Row>(oracle::kSeasonGameB),
                    std::span<const oracle::Row>(oracle::kSeasonEditor)})
    AddPages(pages, RowWrites(rows, 0), common::kPageExecuteRead);
  return pages;
}

Pages CharTablesPages() {
  // The cleared bytes are data; the rows and the routine are code.
  Pages pages;
  // Zero-filled, one entry per table, so every kTableAddress row resolves without a test failure;
  // the values do not affect the pages.
  const std::uint32_t tables[std::size(oracle::kCharTableLengths)] = {};
  AddPages(pages, CharClearingWrites(), common::kPageReadWrite);
  AddPages(pages, RowWrites(oracle::kCharTableRows, 0, tables), common::kPageExecuteRead);
  AddPages(pages, JumpHookWrites(oracle::kCharTableLengthSite, 0), common::kPageExecuteRead);
  return pages;
}

// The lengths mirror what each patch touches: five bytes at each jump site and sixteen at each
// editor routine. Each buffer spans twice its unit count in bytes, and each flag or counter spans
// four bytes.
Pages ReserveNamesPages() {
  Pages pages;
  const oracle::GameReserveFacts& game = oracle::kGameReserve;
  AddPages(pages, game.site, 5, common::kPageExecuteRead);
  for (std::uint32_t buffer : game.buffers)
    AddPages(pages, buffer, 2 * oracle::kGameReserveBufferUnits, common::kPageReadWrite);
  AddPages(pages, game.flag, 4, common::kPageReadWrite);
  for (const oracle::EditorReserveFacts* editor :
       {&oracle::kEditor13Reserve, &oracle::kEditorOtherReserve}) {
    AddPages(pages, editor->site, 5, common::kPageExecuteRead);
    AddPages(pages, editor->team_routine, 16, common::kPageExecuteRead);
    AddPages(pages, editor->country_routine, 16, common::kPageExecuteRead);
    for (std::uint32_t buffer : editor->buffers)
      AddPages(pages, buffer, 2 * oracle::kEditorReserveBufferUnits, common::kPageReadWrite);
    AddPages(pages, editor->counter, 4, common::kPageReadWrite);
  }
  return pages;
}

std::string ProtectStep(std::uint32_t address, std::uint32_t length, std::uint32_t protection,
                        std::uint32_t previous) {
  return "protect " + common::Hex8(address) + " +" + std::to_string(length) + " -> " +
         common::Hex(protection) + ", was " + common::Hex(previous);
}

std::string RefusedProtectStep(std::uint32_t address, std::uint32_t length,
                               std::uint32_t protection) {
  return "protect " + common::Hex8(address) + " +" + std::to_string(length) + " -> " +
         common::Hex(protection) + ", refused";
}

std::string WriteStep(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  return "write " + common::Hex8(address) + " " + common::HexBytes(bytes);
}

std::string MessageStep(std::string_view api, std::string_view text, std::string_view caption) {
  return std::string(api) + " text=" + common::JsonString(text) +
         " caption=" + common::JsonString(caption);
}

std::string StartDateStep(std::string_view year) {
  return MessageStep("MessageBoxA", "Start Date: 01.07." + std::string(year), "ZERB COLVANE");
}

// refused names one extra write index to be refused even when its pages are mapped. A refused
// write yields a single refused-protect step and no write or restore.
void AppendWriteSteps(std::vector<std::string>& steps, const Writes& writes, const Pages& pages,
                      std::size_t refused) {
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const ExpectedWrite& w = writes[i];
    const auto length = static_cast<std::uint32_t>(w.bytes.size());
    // VirtualProtect's rules: every page of the range must be there, and the
    // first page's protection is the one reported and put back.
    bool mapped = true;
    for (std::uint32_t b = 0; b < length; ++b)
      mapped &= pages.count((w.address + b) & ~(kPageSize - 1)) != 0;
    if (!mapped || i == refused) {
      steps.push_back(RefusedProtectStep(w.address, length, common::kPageExecuteReadWrite));
      continue;
    }
    // The first page's protection is both the one reported as previous and the one put back
    // afterwards.
    const std::uint32_t protection = pages.at(w.address & ~(kPageSize - 1));
    steps.push_back(ProtectStep(w.address, length, common::kPageExecuteReadWrite, protection));
    steps.push_back(WriteStep(w.address, w.bytes));
    steps.push_back(ProtectStep(w.address, length, protection, common::kPageExecuteReadWrite));
  }
}

std::vector<std::string> WriteSteps(const Writes& writes, const Pages& pages, std::size_t refused) {
  std::vector<std::string> steps;
  AppendWriteSteps(steps, writes, pages, refused);
  return steps;
}

::testing::AssertionResult SameSteps(const std::vector<std::string>& got,
                                     const std::vector<std::string>& want) {
  // first ends at the first index where the traces differ, or at the shorter length when one is a
  // prefix of the other.
  std::size_t first = 0;
  while (first < got.size() && first < want.size() && got[first] == want[first]) ++first;
  if (first == got.size() && first == want.size()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  failure << got.size() << " steps where " << want.size() << " were expected; they part at step "
          << first + 1 << ":";
  // The report window runs from up to three steps before the split to three after it. For example,
  // first = 5 prints steps 3 to 9, and steps before the split appear once since got and want agree
  // there.
  const std::size_t from = first < 3 ? 0 : first - 3;
  for (std::size_t i = from; i < first + 4 && (i < got.size() || i < want.size()); ++i) {
    const char* got_step = i < got.size() ? got[i].c_str() : "(none)";
    const char* want_step = i < want.size() ? want[i].c_str() : "(none)";
    failure << "\n  " << i + 1 << (i < first ? "    " : " got ") << got_step;
    if (i >= first) failure << "\n  " << i + 1 << " want " << want_step;
  }
  return failure;
}

}  // namespace test_support
