// What the season plug-ins write for a year: their own patch tables, as the
// plug-ins' headers hold them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "hostpatch/patch_site.h"
#include "season_year_a.h"
#include "season_year_b.h"

namespace datcheck {

struct PlanTable {
  const char* plugin;
  const char* host;
  const char* code;  // the table's name in --json
  std::span<const PatchSite> sites;
  bool after_start_date;  // written after the start-date message
};

inline constexpr PlanTable kPlanTables[] = {
    {"season_year_b.dll", "game build B", "season_year_b_game", SeasonSitesGameB, false},
    {"season_year_a.dll", "game build A", "season_year_a_game", SeasonSitesGameA, true},
    {"season_year_a.dll", "editor", "season_year_a_editor", SeasonSitesEditor, true},
};

// The message season_year_a.dll shows for year.
std::string StartDateText(std::int32_t year);

}  // namespace datcheck
