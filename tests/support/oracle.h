// What the plug-ins must write into each host, written out once as test data,
// apart from the plug-in sources: the tests compare the plug-ins' tables and
// the real DLLs' writes with these rows, never with the plug-ins' own tables.
//
// One row per line, in the order the host is written.
#pragma once

#include <cstdint>

namespace oracle {

using Address = std::uint32_t;

// How a row's value comes about.
enum class Value : std::uint8_t {
  kYearPlus,      // the season start year plus n, modulo 2^32
  kFixed,         // n, whatever the year
  kTableAddress,  // the address of the plug-in's character table of kind n (1 to 5)
};

struct Row {
  Address address;
  std::uint8_t width;  // bytes
  Value value;
  std::int32_t n;
};

constexpr Row YearPlus(Address address, std::int32_t addend) {
  return {address, 4, Value::kYearPlus, addend};
}
constexpr Row Fixed(Address address, std::int32_t value) {
  return {address, 4, Value::kFixed, value};
}
constexpr Row TableAddress(Address address, std::int32_t kind) {
  return {address, 4, Value::kTableAddress, kind};
}

// ---- The season start year ----

// Without a settings file, or without a key line in it.
inline constexpr std::int32_t kDefaultYear = 2012;

// season_year_b in game build B.
inline constexpr Row kSeasonGameB[] = {
    YearPlus(0x830DC2, 1),  // 1
    YearPlus(0x82A19D, 2),  // 2
    YearPlus(0x82AB2D, 2),  // 3
    YearPlus(0x82EA27, 2),  // 4
    YearPlus(0x830D6D, 2),  // 5
    YearPlus(0x830D8F, 2),  // 6
    YearPlus(0x831DF6, 2),  // 7
    YearPlus(0x832987, 2),  // 8
    YearPlus(0x8355C5, 2),  // 9
    YearPlus(0xE5F02D, 2),  // 10
    YearPlus(0xE5F10D, 4),  // 11
};

// season_year_a in the game (build A).
inline constexpr Row kSeasonGameA[] = {
    YearPlus(0xF5B122, 0),  // 1
};

// season_year_a in the editor, any build.
inline constexpr Row kSeasonEditor[] = {
    YearPlus(0x422DE1, 0),      // 1
    YearPlus(0x4236E6, 0),      // 2
    YearPlus(0x4236DA, 1),      // 3
    YearPlus(0x424512, 0),      // 4
    YearPlus(0x42452B, 1),      // 5
    YearPlus(0x429E39, 0),      // 6
    YearPlus(0x431AFE, -1999),  // 7
    YearPlus(0x431B15, -1699),  // 8
    YearPlus(0x4C4BA4, -1800),  // 9
    Fixed(0x429EB3, 99999999),  // 10
    YearPlus(0x48B06C, -18),    // 11
    YearPlus(0x4658CA, 0),      // 12
    YearPlus(0x46D34A, -11),    // 13
    YearPlus(0x47032F, 0),      // 14
    YearPlus(0x49088D, 0),      // 15
    YearPlus(0x4908A8, 0),      // 16
    YearPlus(0x4908B4, 1),      // 17
    YearPlus(0x470778, -2),     // 18
    YearPlus(0x4707A9, 0),      // 19
    YearPlus(0x4707B9, 6),      // 20
    YearPlus(0x470350, 1),      // 21
    YearPlus(0x47038E, 1),      // 22
    YearPlus(0x471498, 0),      // 23
    YearPlus(0x4714AA, 0),      // 24
    YearPlus(0x4714D2, 0),      // 25
    YearPlus(0x4714E4, 1),      // 26
    YearPlus(0x47E20B, 0),      // 27
    YearPlus(0x47E21D, 1),      // 28
    YearPlus(0x4714FC, 1),      // 29
    YearPlus(0x47150E, 2),      // 30
    YearPlus(0x471526, 1),      // 31
    YearPlus(0x471531, 0),      // 32
    YearPlus(0x471544, 1),      // 33
    YearPlus(0x47A6EE, 0),      // 34
    YearPlus(0x47A700, 1),      // 35
    YearPlus(0x529759, 0),      // 36
    YearPlus(0x4BE38C, 0),      // 37
    YearPlus(0x44ECBF, -103),   // 38
    YearPlus(0x44ECCF, -15),    // 39
    YearPlus(0x496302, -75),    // 40
    YearPlus(0x496312, -12),    // 41
    YearPlus(0x47802E, -19),    // 42
    YearPlus(0x47805B, -12),    // 43
    YearPlus(0x478C67, -19),    // 44
    YearPlus(0x478CBC, -12),    // 45
    YearPlus(0x46E2E7, -1),     // 46
    YearPlus(0x422A65, 0),      // 47
    YearPlus(0x422A87, 0),      // 48
    YearPlus(0x422C6A, 0),      // 49
    YearPlus(0x422C96, 0),      // 50
    YearPlus(0x422CC4, 0),      // 51
    YearPlus(0x422FDA, 0),      // 52
    YearPlus(0x42301B, 0),      // 53
    YearPlus(0x4232FF, 0),      // 54
    YearPlus(0x4234A3, 0),      // 55
    YearPlus(0x4234CC, 0),      // 56
    YearPlus(0x423978, 0),      // 57
    YearPlus(0x4239BD, 0),      // 58
    YearPlus(0x4242B5, 0),      // 59
    YearPlus(0x424360, 0),      // 60
    YearPlus(0x4248C8, 0),      // 61
    YearPlus(0x4248E8, 0),      // 62
    YearPlus(0x429FE6, 0),      // 63
    YearPlus(0x429FF7, 0),      // 64
    YearPlus(0x42A5CE, 0),      // 65
    YearPlus(0x42B841, 0),      // 66
    YearPlus(0x470202, 0),      // 67
    YearPlus(0x479A7E, 0),      // 68
    YearPlus(0x479A8C, 0),      // 69
    YearPlus(0x47B0B5, 0),      // 70
    YearPlus(0x47B0DE, 0),      // 71
    YearPlus(0x47BA82, 0),      // 72
    YearPlus(0x47E1A3, 0),      // 73
    YearPlus(0x4819F8, 0),      // 74
    YearPlus(0x4820C6, 0),      // 75
    YearPlus(0x4820EE, 0),      // 76
    YearPlus(0x48564A, 0),      // 77
    YearPlus(0x4856AE, 0),      // 78
    YearPlus(0x4902BF, 0),      // 79
    YearPlus(0x494982, 0),      // 80
    YearPlus(0x4949E2, 0),      // 81
    YearPlus(0x4A6E0A, 0),      // 82
    YearPlus(0x4BE43C, 0),      // 83
    YearPlus(0x4F9DA7, 0),      // 84
    YearPlus(0x4FA2BB, 0),      // 85
    YearPlus(0x507803, 0),      // 86
    YearPlus(0x5238AF, 0),      // 87
    YearPlus(0x535F93, 0),      // 88
    YearPlus(0x53E265, 0),      // 89
    YearPlus(0x55B2E2, 0),      // 90
    YearPlus(0x55BB5C, 0),      // 91
    YearPlus(0x5722CF, 0),      // 92
    YearPlus(0x64B8A5, 0),      // 93
    YearPlus(0x4856C0, 1),      // 94
    YearPlus(0x4949F4, 1),      // 95
    YearPlus(0x429FDB, 20),     // 96
};

// ---- The character tables (char_tables, in the game) ----

// The codes each table holds, by kind - 1.
inline constexpr std::uint32_t kCharTableLengths[] = {10, 35, 52, 46, 10};
// Kind 3 alone has no zero byte after its codes.
inline constexpr bool kCharTableTerminated[] = {true, true, false, true, true};
// Together the tables hold each code of this run exactly once.
inline constexpr std::uint8_t kFirstCharCode = 0x34;
inline constexpr std::uint8_t kLastCharCode = 0xCC;

// Set to zero first, one byte write at a time, by ascending address.
struct ByteRange {
  Address first;
  Address end;  // the first byte after the range
};
inline constexpr ByteRange kCharClearedRanges[] = {
    {0x24A3774, 0x24A3797},
    {0x24CFBF4, 0x24CFBFE},
};

// Then these rows.
inline constexpr Row kCharTableRows[] = {
    TableAddress(0x117752D, 1),  // 1
    TableAddress(0x1177667, 1),  // 2
    Fixed(0x1177532, 10),        // 3
    TableAddress(0x1177539, 2),  // 4
    TableAddress(0x117766E, 2),  // 5
    Fixed(0x117753E, 35),        // 6
    TableAddress(0x1177545, 3),  // 7
    TableAddress(0x1177675, 3),  // 8
    Fixed(0x117754A, 52),        // 9
    TableAddress(0x1177551, 4),  // 10
    TableAddress(0x117767C, 4),  // 11
    Fixed(0x1177556, 46),        // 12
    TableAddress(0x117755D, 5),  // 13
    TableAddress(0x1177683, 5),  // 14
    Fixed(0x1177562, 10),        // 15
};

// Last, the jump from the game's table-length routine to the plug-in's.
inline constexpr Address kCharTableLengthSite = 0x11775F0;

// ---- Reserve-team names (reserve_names) ----

// The game's routine: thiscall on the club object, the club's name as argument.
struct GameReserveFacts {
  Address site;
  Address team_offset;     // the team number, a dword of the club object
  Address country_offset;  // the country number, a byte of the club object
  Address buffers[2];      // 64 units each
  Address flag;            // flag := (flag - 1) & 1, then buffers[flag]
};
inline constexpr GameReserveFacts kGameReserve = {
    .site = 0xEDBED0,
    .team_offset = 0xF0,
    .country_offset = 0xEA,
    .buffers = {0x3125208, 0x3125288},
    .flag = 0x3124E9C,
};
inline constexpr std::uint32_t kGameReserveBufferUnits = 64;

// An editor's routine: thiscall on the club object, the name slot's index as
// argument; the number routines are thiscall on the object + 8, the names
// sit at the object + 16 + 60 * index.
struct EditorReserveFacts {
  const char* build;
  Address site;
  Address team_routine;
  Address country_routine;
  Address buffers[4];  // 60 units each
  Address counter;     // buffers[counter], then counter := (counter + 1) & 3
};
inline constexpr EditorReserveFacts kEditor13Reserve = {
    .build = "13",
    .site = 0x4C4110,
    .team_routine = 0x54ED70,
    .country_routine = 0x54EE00,
    .buffers = {0x719E90, 0x719F08, 0x719F80, 0x719FF8},
    .counter = 0x71A070,
};
inline constexpr EditorReserveFacts kEditorOtherReserve = {
    .build = "other",
    .site = 0x4C5630,
    .team_routine = 0x550AC0,
    .country_routine = 0x550B50,
    .buffers = {0x71BE50, 0x71BEC8, 0x71BF40, 0x71BFB8},
    .counter = 0x71C030,
};
inline constexpr std::uint32_t kEditorNumbersOffset = 8;
inline constexpr std::uint32_t kEditorNameSlotsOffset = 16;
inline constexpr std::uint32_t kEditorNameSlotBytes = 60;
inline constexpr std::uint32_t kEditorReserveBufferUnits = 60;

}  // namespace oracle
