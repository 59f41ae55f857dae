/*
 * Works out, from a program's file name, which plugin patch sites datcheck expects to find in it.
 * RoleOfProgramName decides game, editor or neither from the name, and PluginsActingIn then builds
 * one PluginPlan per plugin for that role and a start year. Each plan lists PlannedSites with
 * kind, address, width and any bytes known in advance.
 */
#include "datcheck/plan.h"

#include "char_tables/char_tables.h"
#include "common/little_endian.h"
#include "common/text.h"
#include "hostpatch/host_identity.h"
#include "hostpatch/patch.h"
#include "reserve_names/reserve_name_hooks.h"
#include "reserve_names/reserve_names_start.h"

using hostpatch::EditorVersionOfName;
using hostpatch::HostAddress;
using hostpatch::IsGameName;
using hostpatch::kEditorVersionCapacity;
using hostpatch::kExecutableNameCapacity;
using hostpatch::kNearJumpOpcode;
using hostpatch::PatchInputs;
using hostpatch::PatchRule;
using hostpatch::PatchSite;
using hostpatch::PatchSiteValue;
using hostpatch::SplitFileName;

namespace datcheck {

std::string StartDateText(std::int32_t year) {
  char text[kStartDateTextCapacity];
  FormatStartDate(year, text, sizeof text);
  return text;
}

namespace {

// A data-address row keeps no known bytes. Any other row takes PatchSiteValue for year and keeps
// its low row.width bytes, little-endian, so width is at most 4: 0x12345678 at width 2 gives 78
// 56.
PlannedSite TableRow(const PatchSite& row, std::int32_t year) {
  PlannedSite site{SiteKind::kFixed, row.address, row.width, row.operand, {}};
  if (row.rule == PatchRule::kDataAddress) {
    site.kind = SiteKind::kTableAddress;
    site.operand = row.operand + 1;  // the row names the table by kind - 1
    return site;
  }
  if (row.rule == PatchRule::kSettingPlus) site.kind = SiteKind::kYear;
  std::uint8_t bytes[4];
  common::StoreLe32(bytes, PatchSiteValue(row, PatchInputs{year, {}}));
  site.known.assign(bytes, bytes + row.width);
  return site;
}

// Each table row becomes one site, in table order, all built for the same year.
PluginPlan SeasonPlan(const SeasonTable& table, std::int32_t year) {
  PluginPlan plan{table.plugin, table.host, Evidence::kSeasonYears, {}};
  for (const PatchSite& row : table.sites) plan.sites.push_back(TableRow(row, year));
  return plan;
}

// Only the first of the five bytes, the opcode, is known in advance.
PlannedSite Jump(HostAddress site) { return {SiteKind::kJump, site, 5, 0, {kNearJumpOpcode}}; }

// Cleared ranges come first, each as end - first zero bytes, then the table rows built with year
// 0, then the jump at the length site.
PluginPlan CharTablesPlan() {
  PluginPlan plan{"char_tables", "game", Evidence::kTableAddresses, {}};
  for (const ClearedRange& range : CharClearedRanges)
    plan.sites.push_back({SiteKind::kCleared, range.first, range.end - range.first, 0,
                          std::vector<std::uint8_t>(range.end - range.first, 0)});
  for (const PatchSite& row : CharTableSites) plan.sites.push_back(TableRow(row, 0));
  plan.sites.push_back(Jump(kCharTableLengthSite));
  return plan;
}

}  // namespace

// Only the file-name part of path counts; editor_version is written only when the role is editor.
ProgramRole RoleOfProgramName(const std::string& path, std::u16string* editor_version) {
  char16_t name[kExecutableNameCapacity];
  SplitFileName(common::Utf8ToUtf16(path).c_str(), name, kExecutableNameCapacity);
  if (IsGameName(name)) return ProgramRole::kGame;
  char16_t version[kEditorVersionCapacity];
  if (!EditorVersionOfName(name, version)) return ProgramRole::kNone;
  *editor_version = version;
  return ProgramRole::kEditor;
}

// A game gets four plans, an editor two, and neither gets an empty list.
std::vector<PluginPlan> PluginsActingIn(ProgramRole role, const std::u16string& editor_version,
                                        std::int32_t year) {
  switch (role) {
    case ProgramRole::kGame:
      return {SeasonPlan(kSeasonTableGameA, year),
              SeasonPlan(kSeasonTableGameB, year),
              CharTablesPlan(),
              {"reserve_names", "game", Evidence::kNone, {Jump(kGameReserveNameSite)}}};
    case ProgramRole::kEditor: {
      // This only picks the host text; the jump goes at whatever site the version gives.
      const bool build13 =
          EditorReserveNameSite(editor_version.c_str()) == kEditor13ReserveNameSite;
      return {SeasonPlan(kSeasonTableEditor, year),
              {"reserve_names",
               build13 ? "editor build 13" : "editor, a build other than 13",
               Evidence::kNone,
               {Jump(EditorReserveNameSite(editor_version.c_str()))}}};
    }
    case ProgramRole::kNone:
      break;
  }
  return {};
}

}  // namespace datcheck
