// The game's five byte-code tables, held by the plug-in, and the load-time
// work that hands them to the game.
//
// The game is given each table's address and length at fifteen places of its
// image, two byte ranges of its image are cleared, and its table-length
// routine is replaced by a jump to ours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "hostpatch/patch_site.h"
#include "hostpatch/platform.h"

// Table kinds run from 1 to kCharTableCount.
inline constexpr std::size_t kCharTableCount = 5;

// The number of codes in each table, by kind - 1. The terminator that some
// tables carry is not counted.
inline constexpr std::uint32_t kCharTableLengths[kCharTableCount] = {10, 35, 52, 46, 10};

// Every code from kFirstCharCode to kLastCharCode occurs in exactly one table,
// exactly once.
inline constexpr std::uint8_t kFirstCharCode = 0x34;
inline constexpr std::uint8_t kLastCharCode = 0xCC;

// The tables as the game reads them. Kinds 1, 2, 4 and 5 are followed by one
// zero byte; kind 3 is not.
struct CharTables {
  std::uint8_t kind1[10 + 1];
  std::uint8_t kind2[35 + 1];
  std::uint8_t kind3[52];
  std::uint8_t kind4[46 + 1];
  std::uint8_t kind5[10 + 1];
};

// Writable static data: the game holds their addresses for the life of the
// process. The plug-in never changes them.
extern CharTables g_char_tables;

// The first code of the table of kind 1 .. kCharTableCount.
std::uint8_t* CharTableData(std::size_t kind);

// The fifteen writes of the tables' addresses and lengths into the game. The
// address rows name the table by kind - 1, an index into the addresses the
// start routine is given.
extern const hostpatch::PatchSite CharTableSites[15];

// A host range that the start routine sets to zero, one byte at a time.
struct ClearedRange {
  hostpatch::HostAddress first;
  hostpatch::HostAddress end;  // the first byte after the range
};
extern const ClearedRange CharClearedRanges[2];

// The game routine that is replaced by CharTableLength.
inline constexpr hostpatch::HostAddress kCharTableLengthSite = 0x11775F0;

// What CharTableLength answers for a table kind: the table's length for 1 to
// 5, and 0 for any other value.
constexpr std::uint32_t CharTableLengthOfKind(std::int32_t kind) {
  // Unsigned, so that 0 and negative kinds fall above the range with the rest.
  const std::uint32_t index = static_cast<std::uint32_t>(kind) - 1u;
  return index < kCharTableCount ? kCharTableLengths[index] : 0u;
}

// The start routine. Only in the game: clears the two ranges, writes
// CharTableSites with the tables' load addresses (by kind - 1), and hooks the
// game's table-length routine to length_routine.
void StartCharTables(std::span<const hostpatch::HostAddress, kCharTableCount> table_addresses,
                     hostpatch::HostAddress length_routine);
