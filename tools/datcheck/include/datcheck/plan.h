// Lists what the plug-ins write: for --plan, the season plug-ins' patch
// tables for a year; for --game, every place each plug-in writes in a
// program, told from its name as the plug-ins tell their host. Always from
// the plug-ins' own tables, sites and name tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hostpatch/patch_site.h"
#include "season_year_a/season_year_a.h"
#include "season_year_b/season_year_b.h"

namespace datcheck {

// A season plug-in's table of writes for one host: what --plan lists, and
// what --game and --running check.
struct SeasonTable {
  const char* plugin;  // "season_year_b", as PluginPlan
  const char* host;
  const char* code;  // the table's name in --json
  std::span<const hostpatch::PatchSite> sites;
  bool after_start_date;  // written after the start-date message
};

// In the order --plan lists them.
inline constexpr SeasonTable kSeasonTables[] = {
    {"season_year_b", "game build B", "season_year_b_game", SeasonSitesGameB, false},
    {"season_year_a", "game build A", "season_year_a_game", SeasonSitesGameA, true},
    {"season_year_a", "editor", "season_year_a_editor", SeasonSitesEditor, true},
};
inline constexpr const SeasonTable& kSeasonTableGameB = kSeasonTables[0];
inline constexpr const SeasonTable& kSeasonTableGameA = kSeasonTables[1];
inline constexpr const SeasonTable& kSeasonTableEditor = kSeasonTables[2];

// The message season_year_a.dll shows for year.
std::string StartDateText(std::int32_t year);

// Which host a program is to the plug-ins.
enum class ProgramRole : std::uint8_t { kNone, kGame, kEditor };

// What a place of the program receives.
enum class SiteKind : std::uint8_t {
  kYear,          // the season start year plus operand
  kFixed,         // operand, whatever the year
  kTableAddress,  // the address of char_tables' table of kind operand (1 to 5)
  kCleared,       // zero bytes
  kJump,          // a near jump to the plug-in's routine
};

struct PlannedSite {
  SiteKind kind;
  hostpatch::HostAddress address;
  std::uint32_t length;  // bytes written
  std::int32_t operand;
  // The first bytes written, as far as they are known before the plug-in
  // loads: a jump's opcode but not its distance, no table's address.
  std::vector<std::uint8_t> known;
};

// What in the program's bytes can confirm a plug-in's places.
enum class Evidence : std::uint8_t {
  kSeasonYears,     // every year row gives the same year now
  kTableAddresses,  // the table-address rows hold addresses in the image now
  kNone,            // nothing beyond the places lying in code
};

struct PluginPlan {
  const char* plugin;  // "season_year_b"
  const char* host;    // "game build B"
  Evidence evidence;
  std::vector<PlannedSite> sites;  // in the order the plug-in writes them
};

// The role the plug-ins give a program by its file name (path in UTF-8), and
// for the editor the version suffix that follows its prefix.
ProgramRole RoleOfProgramName(const std::string& path, std::u16string* editor_version);

// The plug-ins that act in a program of role, each with its places and what
// it writes there for year. editor_version picks the editor's reserve-name
// site. Empty for kNone.
std::vector<PluginPlan> PluginsActingIn(ProgramRole role, const std::u16string& editor_version,
                                        std::int32_t year);

}  // namespace datcheck
