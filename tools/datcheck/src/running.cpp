/*
 * Reads, in each running game or editor, the bytes at every place a recognised plug-in DLL plans
 * to write, and judges from them each plug-in's state and the report's warnings. CheckRunning asks
 * the platform layer for the processes whose names RoleOfProgramName gives a role. JudgeRunning
 * then builds a RunningProgram for each of them, with its role, its season file and a
 * RunningPlugin for each module IdentifyDll recognises. JudgePlugin reads the planned sites
 * through ReadPlace, and Summarise then settles a season table's year and sets held, places and
 * state. Warnings are added only after every program is judged, and are then grouped by kind.
 */
#include "datcheck/running.h"

#include <algorithm>
#include <map>

#include "common/little_endian.h"
#include "datcheck/game.h"
#include "datcheck/printable.h"
#include "datcheck/running_platform.h"
#include "datcheck/running_words.h"

namespace datcheck {

// Returns the first jump in places_read, or nullptr when the plug-in plans none; the pointer
// points into plugin.places_read, so it stays valid only while that vector is unchanged.
const PlaceReading* FirstJump(const RunningPlugin& plugin) {
  for (const PlaceReading& r : plugin.places_read)
    if (r.site.kind == SiteKind::kJump) return &r;
  return nullptr;
}

namespace {

// The module of the process that holds address, by its file's name; "" for
// none.
std::string ModuleAt(const ProcessView& process, std::uint32_t address) {
  // Unsigned subtraction makes one test do both bounds: for base 0x10000000 and size 0x5000,
  // address 0x10004FFF gives 0x4FFF and is inside, while 0x0FFFFFFF wraps to 0xFFFFFFFF and is
  // outside.
  for (const LoadedModule& m : process.modules)
    if (address - m.base < m.size) return std::string(FileNameOf(m.path));
  return "";
}

// A place's bytes and, for a jump or a table's address, where it leads; holds
// is decided here but for a year, which needs the table's year.
PlaceReading ReadPlace(const ProcessView& process, const RunningPlugin& plugin,
                       const PlannedSite& site) {
  // Starts unread, not holding and with no target, which is what stays when the read fails; now is
  // then emptied so no bytes are reported for it.
  PlaceReading r{site, false, {}, false, std::nullopt, ""};
  r.now.resize(site.length);
  // An empty read callback counts as a failed read.
  r.read = process.read && process.read(site.address, site.length, r.now.data());
  if (!r.read) {
    r.now.clear();
    return r;
  }
  switch (site.kind) {
    case SiteKind::kJump:
      // Only when the first byte matches the planned one are the next four bytes taken as a
      // displacement from the end of the 5-byte instruction, so site.length must be at least 5.
      // For example, site 0x00401000 with displacement 0x100 leads to 0x00401105. Otherwise
      // leads_to stays empty, which Summarise treats as unhooked.
      if (r.now[0] == site.known[0])
        r.leads_to = site.address + 5 + common::LoadLe32(r.now.data() + 1);
      break;
    case SiteKind::kTableAddress:
      r.leads_to = common::LoadLe32(r.now.data());
      break;
    case SiteKind::kYear:
      break;
    case SiteKind::kFixed:
    case SiteKind::kCleared:
      // Fixed and cleared places hold only when every byte equals the planned bytes.
      r.holds = r.now == site.known;
      break;
  }
  // A jump or table address holds when its target lies inside this plug-in's own module, by the
  // same wraparound test as ModuleAt; leads_into names whatever module it lands in.
  if (r.leads_to) {
    r.leads_into = ModuleAt(process, *r.leads_to);
    r.holds = *r.leads_to - plugin.base < plugin.size;
  }
  return r;
}

// The stored 32-bit value minus the site's operand, read as signed: stored 2049 with operand 25
// gives 2024.
std::int32_t YearOf(const PlaceReading& r) {
  return static_cast<std::int32_t>(common::LoadLe32(r.now.data()) -
                                   static_cast<std::uint32_t>(r.site.operand));
}

// A season table: the year most of its rows give, when it is a season year
// and more than half of them give it; each row holds when it gives that year.
void JudgeYears(RunningPlugin& plugin) {
  // votes counts the readable year rows by the year they give, and rows counts them all, so
  // unreadable rows neither vote nor raise the majority needed.
  std::map<std::int32_t, std::size_t> votes;
  std::size_t rows = 0;
  for (const PlaceReading& r : plugin.places_read)
    if (r.site.kind == SiteKind::kYear && r.read) ++rows, ++votes[YearOf(r)];
  std::int32_t best = 0;
  std::size_t most = 0;
  // Only a strictly larger count replaces best, so a tie goes to the year met first in
  // places_read.
  for (const PlaceReading& r : plugin.places_read)
    if (r.site.kind == SiteKind::kYear && r.read && votes[YearOf(r)] > most)
      best = YearOf(r), most = votes[best];
  // The winner needs a strict majority and must lie in the season range: with 5 rows 3 votes are
  // enough, but 2 of 4 are not. Without a winner plugin.year is not assigned here.
  if (most * 2 > rows && best >= kFirstSeasonYear && best <= kLastSeasonYear) plugin.year = best;
  for (PlaceReading& r : plugin.places_read)
    if (r.site.kind == SiteKind::kYear && r.read)
      r.holds = plugin.year && YearOf(r) == *plugin.year;
}

// How many places hold the plug-in's values, and its state.
void Summarise(RunningPlugin& plugin, ProgramRole role) {
  // Year rows are judged before held is counted, because JudgeYears sets their holds.
  if (plugin.dll.plugin.starts_with("season_year")) JudgeYears(plugin);
  plugin.places = plugin.places_read.size();
  plugin.held =
      static_cast<std::size_t>(std::count_if(plugin.places_read.begin(), plugin.places_read.end(),
                                             [](const PlaceReading& r) { return r.holds; }));
  // Only readable jumps decide unhooked and elsewhere: a jump whose first byte differs has no
  // target, and one whose target lies outside the plug-in is hooked elsewhere.
  bool unread = false, unhooked = false, elsewhere = false;
  for (const PlaceReading& r : plugin.places_read) {
    unread = unread || !r.read;
    if (r.site.kind == SiteKind::kJump && r.read) {
      unhooked = unhooked || !r.leads_to;
      elsewhere = elsewhere || (r.leads_to && !r.holds);
    }
  }
  // The first matching state wins, in this order, so one unread place gives kNotRead even when
  // every other place holds.
  if (plugin.places_read.empty())
    plugin.state = PluginState::kDoesNothingHere;
  else
    plugin.state = unread                        ? PluginState::kNotRead
                   : unhooked                    ? PluginState::kNotHooked
                   : elsewhere                   ? PluginState::kHookElsewhere
                   : plugin.held < plugin.places ? PluginState::kValuesNotOurs
                                                 : PluginState::kInPlace;
  // The summary is built last, from the state and counts just set.
  plugin.summary = PluginSummary(plugin, role);
}

// A season table's year against the one plugins/season.dat beside the
// program gives now, when there is one.
void CompareWithSeasonFile(RunningPlugin& plugin, const SeasonYearBeside& season) {
  // Adds to the summary only when the table has a year, the season file was found and the file's
  // year differs.
  if (!plugin.year || !season.file_found || season.year == *plugin.year) return;
  plugin.summary += SeasonFileSaysNow(season);
}

RunningPlugin JudgePlugin(const ProcessView& process, const RunningProgram& program,
                          const std::u16string& editor_version, const FoundDll& dll,
                          const LoadedModule& module) {
  RunningPlugin plugin;
  plugin.dll = dll;
  plugin.base = module.base;
  plugin.size = module.size;
  // The places a plug-in writes do not depend on the year; what a year row
  // holds is judged against the year its rows agree on.
  for (const PluginPlan& plan : PluginsActingIn(program.role, editor_version, 0))
    if (dll.plugin == plan.plugin)
      for (const PlannedSite& site : plan.sites)
        plugin.places_read.push_back(ReadPlace(process, plugin, site));
  Summarise(plugin, program.role);
  CompareWithSeasonFile(plugin, program.season);
  return plugin;
}

void JudgeProgram(RunningReport& report, const RunningProgram& p) {
  // A program that could not be read, or that loaded none of the plug-ins, gets this single
  // warning and no others.
  if (!p.error.empty()) {
    report.warnings.push_back(ProgramNotReadWarning(p));
    return;
  }
  if (p.plugins.empty()) {
    report.warnings.push_back(NoneOfOursWarning(p));
    return;
  }
  // Groups plug-ins by name, so that a plug-in loaded from several modules is warned of once for
  // that name.
  std::map<std::string, std::vector<const RunningPlugin*>> by_name;
  for (const RunningPlugin& plugin : p.plugins) by_name[plugin.dll.plugin].push_back(&plugin);
  // Both season DLLs together are warned of only in the game.
  if (by_name.count("season_year_a") != 0 && by_name.count("season_year_b") != 0 &&
      p.role == ProgramRole::kGame)
    report.warnings.push_back(BothSeasonDllsWarning(p));
  for (const auto& [name, copies] : by_name)
    if (copies.size() >= 2) report.warnings.push_back(SamePluginTwiceWarning(p, name, copies));
  // kInPlace and kDoesNothingHere need no warning; every other state adds one.
  for (const RunningPlugin& plugin : p.plugins)
    if (plugin.state != PluginState::kInPlace && plugin.state != PluginState::kDoesNothingHere)
      report.warnings.push_back(PluginWarning(p, plugin));
}

}  // namespace

RunningReport JudgeRunning(const std::vector<ProcessView>& processes) {
  RunningReport report;
  for (const ProcessView& process : processes) {
    RunningProgram program;
    program.pid = process.pid;
    program.path = process.path;
    // A process with an error still gets its pid, path and role, but no season file or plug-ins,
    // so JudgeProgram reports it as not read.
    if (process.error) program.error = ProcessErrorText(*process.error);
    std::u16string editor_version;
    program.role = RoleOfProgramName(process.path, &editor_version);
    if (program.error.empty()) program.season = SeasonYearBesideProgram(process.path);
    if (program.error.empty())
      for (const LoadedModule& module : process.modules)
        if (std::optional<FoundDll> dll = IdentifyDll(module.path))
          program.plugins.push_back(JudgePlugin(process, program, editor_version, *dll, module));
    report.programs.push_back(std::move(program));
  }
  // Warnings come from a second pass over the finished programs; the stable sort groups them by
  // kind and keeps program order within each kind.
  for (const RunningProgram& p : report.programs) JudgeProgram(report, p);
  std::stable_sort(
      report.warnings.begin(), report.warnings.end(),
      [](const RunningWarning& a, const RunningWarning& b) { return a.kind < b.kind; });
  return report;
}

RunningReport CheckRunning() {
  std::vector<ProcessView> processes;
  ProcessError error;
  // The filter keeps only processes whose name RoleOfProgramName gives a role. If listing fails,
  // the report carries only the error, which ExitStatus turns into 2.
  if (!platform::RunningPrograms(
          [](const std::string& name) {
            std::u16string version;
            return RoleOfProgramName(name, &version) != ProgramRole::kNone;
          },
          &processes, &error)) {
    RunningReport report;
    report.error = ProcessErrorText(error);
    return report;
  }
  return JudgeRunning(processes);
}

int ExitStatus(const RunningReport& report) {
  // 2 when the processes could not be listed, 1 when any warning exists, 0 otherwise.
  if (!report.error.empty()) return 2;
  return report.warnings.empty() ? 0 : 1;
}

}  // namespace datcheck
