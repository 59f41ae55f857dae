// datcheck --running's report as one JSON object, with the content of the
// text. Fields are only ever added, never renamed.
#include "datcheck/running_json.h"

#include "common/text.h"
#include "datcheck/game_words.h"
#include "datcheck/printable.h"
#include "datcheck/running_words.h"

namespace datcheck {
namespace {

using common::Hex8;
using common::JsonString;

std::string PlaceJson(const PlaceReading& r) {
  std::string now = common::HexBytes(r.now);
  // Any spaces that HexBytes puts between bytes are removed, giving one unbroken hex string.
  std::erase(now, ' ');
  // An unread place gives null for now. leads_into is null exactly when leads_to is, and an empty
  // leads_into string there means the target lies in no module.
  return "{\"address\":" + JsonString(Hex8(r.site.address)) +
         ",\"kind\":" + JsonString(SiteKindCode(r.site.kind)) +
         ",\"length\":" + std::to_string(r.site.length) +
         ",\"operand\":" + std::to_string(r.site.operand) +
         ",\"now\":" + (r.read ? JsonString(now) : "null") +
         ",\"holds\":" + common::JsonBool(r.holds) +
         ",\"leads_to\":" + (r.leads_to ? JsonString(Hex8(*r.leads_to)) : "null") +
         ",\"leads_into\":" + (r.leads_to ? JsonString(Printable(r.leads_into)) : "null") + "}";
}

std::string PluginJson(const RunningPlugin& p) {
  std::string places;
  // Joins the place objects with commas in places_read order; a plug-in with no places gives an
  // empty sites array.
  for (const PlaceReading& r : p.places_read) places += (places.empty() ? "" : ",") + PlaceJson(r);
  // Paths pass through Printable, so bytes that are not printable UTF-8 appear as \xNN and
  // invisible spaces as <U+XXXX>. version is null when the DLL's version is unknown.
  return "{\"plugin\":" + JsonString(p.dll.plugin) +
         ",\"version\":" + (p.dll.version_known ? JsonString(VersionText(p.dll.version)) : "null") +
         ",\"file\":" + JsonString(Printable(p.dll.path)) +
         ",\"folder\":" + JsonString(Printable(FileFolder(p.dll.path))) +
         ",\"renamed\":" + common::JsonBool(p.dll.renamed) +
         ",\"base\":" + JsonString(Hex8(p.base)) + ",\"size\":" + std::to_string(p.size) +
         ",\"state\":" + JsonString(PluginStateCode(p.state)) +
         ",\"year\":" + (p.year ? std::to_string(*p.year) : "null") +
         ",\"held\":" + std::to_string(p.held) + ",\"places\":" + std::to_string(p.places) +
         ",\"summary\":" + JsonString(p.summary) + ",\"sites\":[" + places + "]}";
}

std::string ProgramJson(const RunningProgram& p) {
  std::string plugins;
  for (const RunningPlugin& plugin : p.plugins)
    plugins += (plugins.empty() ? "" : ",") + PluginJson(plugin);
  // Any role other than kGame is written as editor, and season_file_year is written whether or not
  // the season file was found.
  return "{\"pid\":" + std::to_string(p.pid) + ",\"file\":" + JsonString(Printable(p.path)) +
         ",\"role\":" + JsonString(p.role == ProgramRole::kGame ? "game" : "editor") +
         ",\"error\":" + (p.error.empty() ? "null" : JsonString(p.error)) +
         ",\"season_file\":" + JsonString(Printable(p.season.file)) +
         ",\"season_file_found\":" + common::JsonBool(p.season.file_found) +
         ",\"season_file_year\":" + std::to_string(p.season.year) + ",\"plugins\":[" + plugins +
         "]}";
}

}  // namespace

std::string JsonRunning(const RunningReport& report) {
  std::string programs, warnings;
  for (const RunningProgram& p : report.programs)
    programs += (programs.empty() ? "" : ",") + ProgramJson(p);
  // Each warning is written with its kind's code, its pid, its message and its fix, in the
  // report's sorted order.
  for (const RunningWarning& v : report.warnings)
    warnings += std::string(warnings.empty() ? "" : ",") +
                "{\"code\":" + JsonString(RunningWarningCode(v.kind)) +
                ",\"pid\":" + std::to_string(v.pid) + ",\"message\":" + JsonString(v.what) +
                ",\"fix\":" + JsonString(v.fix) + "}";
  // exit is ExitStatus of the same report, so it agrees with error and the warnings; the object
  // ends with a line feed.
  return "{\"datcheck_version\":" + JsonString(VersionText(DatcheckVersion())) + ",\"programs\":[" +
         programs + "],\"warnings\":[" + warnings +
         "],\"error\":" + (report.error.empty() ? "null" : JsonString(report.error)) +
         ",\"exit\":" + std::to_string(ExitStatus(report)) + "}\n";
}

}  // namespace datcheck
