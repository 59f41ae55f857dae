// What a plug-in is expected to do to its host, built from the oracle
// (support/oracle.h): the writes in order, and the steps both hosts record
// for them. The native suites (hostpatch/sim) and the end-to-end suites
// (hostsim) render what they saw in the same steps, so one expectation
// serves both.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/page_protection.h"
#include "support/host_bytes.h"
#include "support/host_names.h"
#include "support/oracle.h"

namespace test_support {

// One protected write: the bytes stored at address under one lift.
struct ExpectedWrite {
  std::uint32_t address;
  std::vector<std::uint8_t> bytes;
};
using Writes = std::vector<ExpectedWrite>;

// The value a row writes for the year and the load's table addresses (by
// kind - 1; a row naming a kind without an address fails the test).
std::uint32_t RowValue(const oracle::Row& row, std::int32_t year,
                       std::span<const std::uint32_t> table_addresses = {});

// The rows season_year_a and season_year_b write in a host of that kind;
// none in a host they do not serve.
std::span<const oracle::Row> SeasonYearARows(HostKind kind);
std::span<const oracle::Row> SeasonYearBRows(HostKind kind);

// The rows' writes in row order.
Writes RowWrites(std::span<const oracle::Row> rows, std::int32_t year,
                 std::span<const std::uint32_t> table_addresses = {});
// A five-byte jump: the opcode, then the displacement, as two writes.
Writes JumpHookWrites(std::uint32_t site, std::uint32_t routine);
// char_tables' zero bytes over the cleared ranges, one write each.
Writes CharClearingWrites();
// char_tables in the game: the cleared bytes one by one, the rows, the hook.
Writes CharTablesWrites(std::span<const std::uint32_t> table_addresses,
                        std::uint32_t length_routine);

void Append(Writes& to, const Writes& more);

// The host pages a test maps, by page address, with their protection. A page
// that is not listed is not mapped.
inline constexpr std::uint32_t kPageSize = 0x1000;
using Pages = std::map<std::uint32_t, std::uint32_t>;

// Adds every page a byte of the writes, or of [address, address + length),
// lies in, with the protection.
void AddPages(Pages& pages, const Writes& writes, std::uint32_t protection);
void AddPages(Pages& pages, std::uint32_t address, std::uint32_t length, std::uint32_t protection);
// The pages of the game and the editor that the plug-ins write, with the
// protections their images have there.
Pages SeasonPages();  // every page of the three season tables
Pages CharTablesPages();
// The three hooked routines and the editors' number routines (code), the
// result buffers, the game's flag and the editors' counters (data).
Pages ReserveNamesPages();

// ---- Steps: one line per platform call a plug-in makes ----

std::string ProtectStep(std::uint32_t address, std::uint32_t length, std::uint32_t protection,
                        std::uint32_t previous);
std::string RefusedProtectStep(std::uint32_t address, std::uint32_t length,
                               std::uint32_t protection);
std::string WriteStep(std::uint32_t address, std::span<const std::uint8_t> bytes);
// api: MessageBoxA or MessageBoxW; text and caption in UTF-8.
std::string MessageStep(std::string_view api, std::string_view text, std::string_view caption);
// season_year_a's message.
std::string StartDateStep(std::string_view year);

inline constexpr std::size_t kNoRefusal = static_cast<std::size_t>(-1);

// The steps of the writes, one after another, each lifted to execute-read-
// write, stored and put back to its page's protection. A write that lies on
// a page not in pages, and the write numbered refused, get a refused lift
// and nothing else.
void AppendWriteSteps(std::vector<std::string>& steps, const Writes& writes, const Pages& pages,
                      std::size_t refused = kNoRefusal);
std::vector<std::string> WriteSteps(const Writes& writes, const Pages& pages,
                                    std::size_t refused = kNoRefusal);

// The steps equal, or a failure that shows where they part: the first step
// that differs with a few around it, and the two lengths.
::testing::AssertionResult SameSteps(const std::vector<std::string>& got,
                                     const std::vector<std::string>& want);

}  // namespace test_support
