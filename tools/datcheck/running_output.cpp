// datcheck --running's report: text for an 80-column console window, and one
// JSON object with the same content.
#include "common/text.h"
#include "install_output.h"
#include "paths.h"
#include "printable.h"
#include "program_verdicts.h"
#include "running.h"

namespace datcheck {
namespace {

using common::Hex8;
using common::JsonString;

const char* Bool(bool value) { return value ? "true" : "false"; }

// A running program's paths are Windows paths, whatever system reads them.
std::string_view Name(const std::string& path) {
  return platform::NamePart(path, platform::kWindowsPathSeparators);
}

std::string Folder(const std::string& path) {
  return platform::FolderOf(path, platform::kWindowsPathSeparators);
}

const char* RoleText(ProgramRole role) {
  return role == ProgramRole::kGame ? "the game" : "the editor";
}

std::string VersionOf(const FoundDll& dll) {
  return dll.version_known ? VersionText(dll.version) : "(no version)";
}

// The places that do not hold the plug-in's values, one line each.
std::string WrongPlaceLines(const RunningPlugin& plugin) {
  std::string out;
  // Places that hold the plug-in's values are skipped. An unreadable place gets only "cannot be
  // read". Any other place shows its current bytes and, when known, the address they lead to and
  // that module's name, escaped.
  for (const PlaceReading& r : plugin.places_read) {
    if (r.holds) continue;
    out += "      " + Hex8(r.site.address) + "  ";
    if (!r.read) {
      out += "cannot be read\n";
      continue;
    }
    out += "holds " + common::HexBytes(r.now);
    if (r.leads_to)
      out += ", leads to " + Hex8(*r.leads_to) +
             (r.leads_into.empty() ? ", in no module" : " in " + Printable(r.leads_into));
    out += "\n";
  }
  return out;
}

std::string PlaceJson(const PlaceReading& r) {
  std::string now = common::HexBytes(r.now);
  // Removes every space from the hex text, so the JSON value is one unbroken run of hex digits.
  std::erase(now, ' ');
  // "now" is null when the place could not be read. "leads_into" is null whenever "leads_to" is
  // absent. When "leads_to" is set, "leads_into" is an empty string for an address in no module.
  return "{\"address\":" + JsonString(Hex8(r.site.address)) +
         ",\"kind\":" + JsonString(SiteKindCode(r.site.kind)) +
         ",\"length\":" + std::to_string(r.site.length) +
         ",\"operand\":" + std::to_string(r.site.operand) +
         ",\"now\":" + (r.read ? JsonString(now) : "null") + ",\"holds\":" + Bool(r.holds) +
         ",\"leads_to\":" + (r.leads_to ? JsonString(Hex8(*r.leads_to)) : "null") +
         ",\"leads_into\":" + (r.leads_to ? JsonString(Printable(r.leads_into)) : "null") + "}";
}

std::string PluginJson(const RunningPlugin& p) {
  std::string places;
  // A comma goes before every element but the first. This works because PlaceJson never returns an
  // empty string.
  for (const PlaceReading& r : p.places_read) places += (places.empty() ? "" : ",") + PlaceJson(r);
  // Paths go through Printable, so each JSON string holds valid UTF-8. An unknown version and a
  // missing year become null rather than an empty string or zero.
  return "{\"plugin\":" + JsonString(p.dll.plugin) +
         ",\"version\":" + (p.dll.version_known ? JsonString(VersionText(p.dll.version)) : "null") +
         ",\"file\":" + JsonString(Printable(p.dll.path)) +
         ",\"folder\":" + JsonString(Printable(Folder(p.dll.path))) +
         ",\"renamed\":" + Bool(p.dll.renamed) + ",\"base\":" + JsonString(Hex8(p.base)) +
         ",\"size\":" + std::to_string(p.size) +
         ",\"state\":" + JsonString(PluginStateCode(p.state)) +
         ",\"year\":" + (p.year ? std::to_string(*p.year) : "null") +
         ",\"held\":" + std::to_string(p.held) + ",\"places\":" + std::to_string(p.places) +
         ",\"summary\":" + JsonString(p.summary) + ",\"sites\":[" + places + "]}";
}

std::string ProgramJson(const RunningProgram& p) {
  std::string plugins;
  for (const RunningPlugin& plugin : p.plugins)
    plugins += (plugins.empty() ? "" : ",") + PluginJson(plugin);
  // An empty error becomes null. "role" uses the short codes "game" and "editor", not the text's
  // "the game" and "the editor".
  return "{\"pid\":" + std::to_string(p.pid) + ",\"file\":" + JsonString(Printable(p.path)) +
         ",\"role\":" + JsonString(p.role == ProgramRole::kGame ? "game" : "editor") +
         ",\"error\":" + (p.error.empty() ? "null" : JsonString(p.error)) +
         ",\"season_file\":" + JsonString(Printable(p.season.file)) +
         ",\"season_file_found\":" + Bool(p.season.file_found) +
         ",\"season_file_year\":" + std::to_string(p.season.year) + ",\"plugins\":[" + plugins +
         "]}";
}

}  // namespace

std::string TextRunning(const RunningReport& report) {
  std::string out;
  // With nothing running, the report is only this advice: it has no warnings section and no "No
  // warnings." line.
  if (report.programs.empty())
    return "No game or editor is running.\n"
           "Start the game and run datcheck --running again; to check the installation\n"
           "without the game, run datcheck --install.\n";
  // One program reads "1 game or editor"; two read "2 games and editors".
  out += "Running: " + Plural(report.programs.size(), "game or editor", "games and editors") +
         " (datcheck only read them; it changed nothing)\n";
  for (const RunningProgram& p : report.programs) {
    out += "\n" + Printable(Name(p.path)) + ", process " + std::to_string(p.pid) + " (" +
           RoleText(p.role) + "): " + Printable(p.path) + "\n";
    // For a program that may not be read, only the wrapped reason is printed. The continue skips
    // its plug-in lines.
    if (!p.error.empty()) {
      out += Wrapped("may not be read: " + p.error, "  ", "    ");
      continue;
    }
    if (p.plugins.empty()) out += "  none of our DLLs loaded\n";
    for (const RunningPlugin& plugin : p.plugins) {
      std::string line = plugin.dll.plugin + " " + VersionOf(plugin.dll) + " from " +
                         Printable(Folder(plugin.dll.path));
      if (plugin.dll.renamed) line += " (as " + Printable(Name(plugin.dll.path)) + ")";
      // One line a plug-in, however long: a path is never broken.
      out += "  " + line + ": " + plugin.summary + "\n";
      // The per-place lines appear only for a plug-in whose changes are not all in place.
      if (plugin.state != PluginState::kInPlace) out += WrongPlaceLines(plugin);
    }
  }
  // The closing section is either "No warnings." or the list, never both.
  if (report.warnings.empty()) return out + "\nNo warnings.\n";
  out += "\nWarnings:\n";
  for (const RunningWarning& v : report.warnings) {
    // Each warning starts after "  ! ", and its fix follows after "    Fix: ". Wrapped lines
    // continue under a four-space indent.
    out += Wrapped(v.what, "  ! ", "    ");
    out += Wrapped(v.fix, "    Fix: ", "    ");
  }
  return out;
}

std::string JsonRunning(const RunningReport& report) {
  std::string programs, warnings;
  for (const RunningProgram& p : report.programs)
    programs += (programs.empty() ? "" : ",") + ProgramJson(p);
  for (const RunningWarning& v : report.warnings)
    warnings += std::string(warnings.empty() ? "" : ",") +
                "{\"code\":" + JsonString(RunningWarningCode(v.kind)) +
                ",\"pid\":" + std::to_string(v.pid) + ",\"message\":" + JsonString(v.what) +
                ",\"fix\":" + JsonString(v.fix) + "}";
  // "exit" carries the same ExitStatus value the process returns. The object ends with a newline,
  // like the text report.
  return "{\"datcheck_version\":" + JsonString(VersionText(DatcheckVersion())) + ",\"programs\":[" +
         programs + "],\"warnings\":[" + warnings +
         "],\"error\":" + (report.error.empty() ? "null" : JsonString(report.error)) +
         ",\"exit\":" + std::to_string(ExitStatus(report)) + "}\n";
}

}  // namespace datcheck
