// season_year_b: writes eleven values derived from the season start year over
// fixed addresses of game build B. No message, nothing outside the game.
#pragma once

#include "hostpatch/patch_site.h"
#include "hostpatch/settings_file.h"

// Game build B: each row writes SeasonStartYear plus its addend as a 32-bit
// little-endian integer, wrapping modulo 2^32. The +1 row first, the +2 rows
// by ascending address, the +4 row last.
inline constexpr hostpatch::PatchSite SeasonSitesGameB[] = {
    {0x830DC2, 4, hostpatch::PatchRule::kSettingPlus, 1},  // 1
    {0x82A19D, 4, hostpatch::PatchRule::kSettingPlus, 2},  // 2
    {0x82AB2D, 4, hostpatch::PatchRule::kSettingPlus, 2},  // 3
    {0x82EA27, 4, hostpatch::PatchRule::kSettingPlus, 2},  // 4
    {0x830D6D, 4, hostpatch::PatchRule::kSettingPlus, 2},  // 5
    {0x830D8F, 4, hostpatch::PatchRule::kSettingPlus, 2},  // 6
    {0x831DF6, 4, hostpatch::PatchRule::kSettingPlus, 2},  // 7
    {0x832987, 4, hostpatch::PatchRule::kSettingPlus, 2},  // 8
    {0x8355C5, 4, hostpatch::PatchRule::kSettingPlus, 2},  // 9
    {0xE5F02D, 4, hostpatch::PatchRule::kSettingPlus, 2},  // 10
    {0xE5F10D, 4, hostpatch::PatchRule::kSettingPlus, 4},  // 11
};

// The start routine, run once on process attach: reads the settings file (in
// any host), then, in the game only, writes SeasonSitesGameB row by row.
void StartSeasonYearB(const char* settings_path = hostpatch::kSeasonSettingsPath);
