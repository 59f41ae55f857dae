// season_year_a: shows the season start date, then writes the season start
// year, or values derived from it, into game build A or into the editor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostpatch/patch_site.h"
#include "hostpatch/settings_file.h"

// Every row writes a 32-bit little-endian integer: kSettingPlus rows write
// SeasonStartYear plus the addend, modulo 2^32; the kConstant row writes its
// operand whatever the year.

// Game build A.
inline constexpr hostpatch::PatchSite SeasonSitesGameA[] = {
    {0xF5B122, 4, hostpatch::PatchRule::kSettingPlus, 0},
};

// The editor, written in this order. No address occurs twice and no two rows
// overlap.
inline constexpr hostpatch::PatchSite SeasonSitesEditor[] = {
    {0x422DE1, 4, hostpatch::PatchRule::kSettingPlus, 0},  // 1
    {0x4236E6, 4, hostpatch::PatchRule::kSettingPlus, 0},  // 2
    {0x4236DA, 4, hostpatch::PatchRule::kSettingPlus, 1},  // 3
    {0x424512, 4, hostpatch::PatchRule::kSettingPlus, 0},  // 4
    {0x42452B, 4, hostpatch::PatchRule::kSettingPlus, 1},  // 5
    {0x429E39, 4, hostpatch::PatchRule::kSettingPlus, 0},  // 6
    // Rows 7 to 9: the year counted from 1999, from 1699 and from 1800.
    {0x431AFE, 4, hostpatch::PatchRule::kSettingPlus, -1999},  // 7
    {0x431B15, 4, hostpatch::PatchRule::kSettingPlus, -1699},  // 8
    {0x4C4BA4, 4, hostpatch::PatchRule::kSettingPlus, -1800},  // 9
    {0x429EB3, 4, hostpatch::PatchRule::kConstant, 99999999},  // 10
    {0x48B06C, 4, hostpatch::PatchRule::kSettingPlus, -18},    // 11
    {0x4658CA, 4, hostpatch::PatchRule::kSettingPlus, 0},      // 12
    {0x46D34A, 4, hostpatch::PatchRule::kSettingPlus, -11},    // 13
    {0x47032F, 4, hostpatch::PatchRule::kSettingPlus, 0},      // 14
    {0x49088D, 4, hostpatch::PatchRule::kSettingPlus, 0},      // 15
    {0x4908A8, 4, hostpatch::PatchRule::kSettingPlus, 0},      // 16
    {0x4908B4, 4, hostpatch::PatchRule::kSettingPlus, 1},      // 17
    {0x470778, 4, hostpatch::PatchRule::kSettingPlus, -2},     // 18
    {0x4707A9, 4, hostpatch::PatchRule::kSettingPlus, 0},      // 19
    {0x4707B9, 4, hostpatch::PatchRule::kSettingPlus, 6},      // 20
    {0x470350, 4, hostpatch::PatchRule::kSettingPlus, 1},      // 21
    {0x47038E, 4, hostpatch::PatchRule::kSettingPlus, 1},      // 22
    {0x471498, 4, hostpatch::PatchRule::kSettingPlus, 0},      // 23
    {0x4714AA, 4, hostpatch::PatchRule::kSettingPlus, 0},      // 24
    {0x4714D2, 4, hostpatch::PatchRule::kSettingPlus, 0},      // 25
    {0x4714E4, 4, hostpatch::PatchRule::kSettingPlus, 1},      // 26
    {0x47E20B, 4, hostpatch::PatchRule::kSettingPlus, 0},      // 27
    {0x47E21D, 4, hostpatch::PatchRule::kSettingPlus, 1},      // 28
    {0x4714FC, 4, hostpatch::PatchRule::kSettingPlus, 1},      // 29
    {0x47150E, 4, hostpatch::PatchRule::kSettingPlus, 2},      // 30
    {0x471526, 4, hostpatch::PatchRule::kSettingPlus, 1},      // 31
    {0x471531, 4, hostpatch::PatchRule::kSettingPlus, 0},      // 32
    {0x471544, 4, hostpatch::PatchRule::kSettingPlus, 1},      // 33
    {0x47A6EE, 4, hostpatch::PatchRule::kSettingPlus, 0},      // 34
    {0x47A700, 4, hostpatch::PatchRule::kSettingPlus, 1},      // 35
    {0x529759, 4, hostpatch::PatchRule::kSettingPlus, 0},      // 36
    {0x4BE38C, 4, hostpatch::PatchRule::kSettingPlus, 0},      // 37
    // Rows 38 to 45: four pairs of earlier years, the earlier one first.
    {0x44ECBF, 4, hostpatch::PatchRule::kSettingPlus, -103},  // 38
    {0x44ECCF, 4, hostpatch::PatchRule::kSettingPlus, -15},   // 39
    {0x496302, 4, hostpatch::PatchRule::kSettingPlus, -75},   // 40
    {0x496312, 4, hostpatch::PatchRule::kSettingPlus, -12},   // 41
    {0x47802E, 4, hostpatch::PatchRule::kSettingPlus, -19},   // 42
    {0x47805B, 4, hostpatch::PatchRule::kSettingPlus, -12},   // 43
    {0x478C67, 4, hostpatch::PatchRule::kSettingPlus, -19},   // 44
    {0x478CBC, 4, hostpatch::PatchRule::kSettingPlus, -12},   // 45
    {0x46E2E7, 4, hostpatch::PatchRule::kSettingPlus, -1},    // 46
    // Rows 47 to 93: the plain year, by ascending address.
    {0x422A65, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 47
    {0x422A87, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 48
    {0x422C6A, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 49
    {0x422C96, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 50
    {0x422CC4, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 51
    {0x422FDA, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 52
    {0x42301B, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 53
    {0x4232FF, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 54
    {0x4234A3, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 55
    {0x4234CC, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 56
    {0x423978, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 57
    {0x4239BD, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 58
    {0x4242B5, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 59
    {0x424360, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 60
    {0x4248C8, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 61
    {0x4248E8, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 62
    {0x429FE6, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 63
    {0x429FF7, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 64
    {0x42A5CE, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 65
    {0x42B841, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 66
    {0x470202, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 67
    {0x479A7E, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 68
    {0x479A8C, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 69
    {0x47B0B5, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 70
    {0x47B0DE, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 71
    {0x47BA82, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 72
    {0x47E1A3, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 73
    {0x4819F8, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 74
    {0x4820C6, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 75
    {0x4820EE, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 76
    {0x48564A, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 77
    {0x4856AE, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 78
    {0x4902BF, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 79
    {0x494982, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 80
    {0x4949E2, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 81
    {0x4A6E0A, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 82
    {0x4BE43C, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 83
    {0x4F9DA7, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 84
    {0x4FA2BB, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 85
    {0x507803, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 86
    {0x5238AF, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 87
    {0x535F93, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 88
    {0x53E265, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 89
    {0x55B2E2, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 90
    {0x55BB5C, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 91
    {0x5722CF, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 92
    {0x64B8A5, 4, hostpatch::PatchRule::kSettingPlus, 0},   // 93
    {0x4856C0, 4, hostpatch::PatchRule::kSettingPlus, 1},   // 94
    {0x4949F4, 4, hostpatch::PatchRule::kSettingPlus, 1},   // 95
    {0x429FDB, 4, hostpatch::PatchRule::kSettingPlus, 20},  // 96
};

// The start-date text: "Start Date: 01.07." and the year as printf's %04d
// gives it (at least four characters, zero-padded, a minus sign counted in the
// four). Cut to capacity - 1 characters and terminated; capacity 0 writes
// nothing. Returns the length written.
std::size_t FormatStartDate(std::int32_t year, char* text, std::size_t capacity);

// Capacity of the start-date text buffer; the longest text is 29 characters.
inline constexpr std::size_t kStartDateTextCapacity = 512;

// Tells the user the start date from SeasonStartYear in a modal message box
// captioned "ZERB COLVANE", and returns when it is closed.
void ShowStartDate();

// The start routine, run once on process attach: reads the settings file (in
// any host); in the game, or else in the editor, shows the start date and
// then writes that host's table row by row. Elsewhere nothing is shown or
// written.
void StartSeasonYearA(const char* settings_path = hostpatch::kSeasonSettingsPath);
