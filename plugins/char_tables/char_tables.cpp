#include "char_tables/char_tables.h"

#include "hostpatch/host_identity.h"
#include "hostpatch/patch.h"

using hostpatch::ApplyPatchTable;
using hostpatch::HostAddress;
using hostpatch::InstallJumpHook;
using hostpatch::IsGameHost;
using hostpatch::PatchInputs;
using hostpatch::PatchRule;
using hostpatch::PatchSite;
using hostpatch::WriteHostByte;

// Each table keeps its codes in an order of its own; together they hold every
// code from 0x34 to 0xCC once.
// clang-format off
CharTables g_char_tables = {
    // Kind 1: 10 codes and a terminator.
    {
        0x61, 0xBD, 0x50, 0x47, 0x78, 0x8E, 0xBC, 0xA4, 0x5A, 0x5B,
        0x00,
    },
    // Kind 2: 35 codes and a terminator.
    {
        0x74, 0xB3, 0x8A, 0x88, 0x3A, 0x6C, 0x51, 0xB1, 0x7D, 0x46,
        0x36, 0xB8, 0xB2, 0xB4, 0x6E, 0x34, 0x91, 0x38, 0xB5, 0x77,
        0x8F, 0xA0, 0x9E, 0x9B, 0x5C, 0xAE, 0x90, 0x6F, 0x4E, 0x7A,
        0xB9, 0xA2, 0xAA, 0x7B, 0x87,
        0x00,
    },
    // Kind 3: 52 codes, no terminator.
    {
        0xC9, 0x72, 0x82, 0xCC, 0x71, 0x93, 0xC1, 0x60, 0xAC, 0x43,
        0x53, 0xC6, 0x57, 0xC4, 0xA6, 0x42, 0x85, 0x62, 0x9A, 0x97,
        0x6A, 0x6B, 0x64, 0x75, 0x39, 0x80, 0xBE, 0x69, 0xC8, 0x7C,
        0x55, 0x3D, 0x66, 0x83, 0x5F, 0xAB, 0x4B, 0x7E, 0x5D, 0x3E,
        0x7F, 0xC7, 0xBA, 0xC2, 0xA7, 0xBF, 0x76, 0x44, 0x84, 0x92,
        0x41, 0x8B,
    },
    // Kind 4: 46 codes and a terminator.
    {
        0x4A, 0xA9, 0x49, 0xBB, 0x99, 0x59, 0x56, 0x65, 0xAD, 0x8C,
        0xAF, 0x86, 0xC3, 0x98, 0x4C, 0x94, 0x5E, 0xA3, 0xC0, 0x81,
        0x9D, 0x8D, 0x3B, 0xB7, 0x48, 0x3F, 0x96, 0xA5, 0x9C, 0x37,
        0x9F, 0x68, 0x54, 0x89, 0x4F, 0x58, 0x79, 0x70, 0x73, 0x52,
        0x63, 0xB0, 0x3C, 0x35, 0x67, 0xC5,
        0x00,
    },
    // Kind 5: 10 codes and a terminator.
    {
        0xA1, 0x4D, 0xCB, 0xA8, 0xCA, 0x95, 0x45, 0x40, 0xB6, 0x6D,
        0x00,
    },
};
// clang-format on

std::uint8_t* CharTableData(std::size_t kind) {
  switch (kind) {
    case 1:
      return g_char_tables.kind1;
    case 2:
      return g_char_tables.kind2;
    case 3:
      return g_char_tables.kind3;
    case 4:
      return g_char_tables.kind4;
    case 5:
      return g_char_tables.kind5;
  }
  return nullptr;
}

// For each kind: the table's address at two places, then its length.
// clang-format off
const PatchSite CharTableSites[15] = {
    {0x117752D, 4, PatchRule::kDataAddress, 0},
    {0x1177667, 4, PatchRule::kDataAddress, 0},
    {0x1177532, 4, PatchRule::kConstant,    10},
    {0x1177539, 4, PatchRule::kDataAddress, 1},
    {0x117766E, 4, PatchRule::kDataAddress, 1},
    {0x117753E, 4, PatchRule::kConstant,    35},
    {0x1177545, 4, PatchRule::kDataAddress, 2},
    {0x1177675, 4, PatchRule::kDataAddress, 2},
    {0x117754A, 4, PatchRule::kConstant,    52},
    {0x1177551, 4, PatchRule::kDataAddress, 3},
    {0x117767C, 4, PatchRule::kDataAddress, 3},
    {0x1177556, 4, PatchRule::kConstant,    46},
    {0x117755D, 4, PatchRule::kDataAddress, 4},
    {0x1177683, 4, PatchRule::kDataAddress, 4},
    {0x1177562, 4, PatchRule::kConstant,    10},
};
// clang-format on

const ClearedRange CharClearedRanges[2] = {
    {0x24A3774, 0x24A3797},
    {0x24CFBF4, 0x24CFBFE},
};

void StartCharTables(std::span<const HostAddress, kCharTableCount> table_addresses,
                     HostAddress length_routine) {
  if (!IsGameHost()) return;
  // One write per byte, so each byte gets its own lift and restore.
  for (const ClearedRange& range : CharClearedRanges)
    for (HostAddress address = range.first; address != range.end; ++address)
      WriteHostByte(address, 0);
  ApplyPatchTable(CharTableSites, PatchInputs{0, table_addresses});
  InstallJumpHook(kCharTableLengthSite, length_routine);
}
