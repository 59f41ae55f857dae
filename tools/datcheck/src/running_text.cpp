// datcheck --running's report as text for an 80-column console window.
#include "datcheck/running_text.h"

#include "common/text.h"
#include "datcheck/game_words.h"
#include "datcheck/install_text.h"
#include "datcheck/printable.h"
#include "datcheck/running_words.h"

namespace datcheck {
namespace {

using common::Hex8;

// Any role other than kGame reads as the editor.
const char* RoleText(ProgramRole role) {
  return role == ProgramRole::kGame ? "the game" : "the editor";
}

std::string VersionOf(const FoundDll& dll) {
  return dll.version_known ? VersionText(dll.version) : "(no version)";
}

// The places that do not hold the plug-in's values, one line each.
std::string WrongPlaceLines(const RunningPlugin& plugin) {
  std::string out;
  for (const PlaceReading& r : plugin.places_read) {
    if (r.holds) continue;
    // Each place that does not hold gets its own line under its plug-in: six spaces, the address,
    // then two spaces.
    out += "      " + Hex8(r.site.address) + "  ";
    if (!r.read) {
      out += "cannot be read\n";
      continue;
    }
    out += "holds " + common::HexBytes(r.now);
    // A target shows the module it lands in, or says it lies in no module when leads_into is
    // empty.
    if (r.leads_to)
      out += ", leads to " + Hex8(*r.leads_to) +
             (r.leads_into.empty() ? ", in no module" : " in " + Printable(r.leads_into));
    out += "\n";
  }
  return out;
}

}  // namespace

std::string TextRunning(const RunningReport& report) {
  std::string out;
  // With no program listed, only this advice is printed and nothing else of the report.
  if (report.programs.empty())
    return "No game or editor is running.\n"
           "Start the game and run datcheck --running again; to check the installation\n"
           "without the game, run datcheck --install.\n";
  out += "Running: " + Plural(report.programs.size(), "game or editor", "games and editors") +
         " (datcheck only read them; it changed nothing)\n";
  for (const RunningProgram& p : report.programs) {
    // Each program opens with its file name, pid and role, then its full path.
    out += "\n" + Printable(FileNameOf(p.path)) + ", process " + std::to_string(p.pid) + " (" +
           RoleText(p.role) + "): " + Printable(p.path) + "\n";
    if (!p.error.empty()) {
      // An unreadable program shows only its error, wrapped with a deeper indent for the lines
      // after the first.
      out += Wrapped("may not be read: " + p.error, "  ", "    ");
      continue;
    }
    if (p.plugins.empty()) out += "  none of our DLLs loaded\n";
    for (const RunningPlugin& plugin : p.plugins) {
      std::string line = plugin.dll.plugin + " " + VersionOf(plugin.dll) + " from " +
                         Printable(FileFolder(plugin.dll.path));
      if (plugin.dll.renamed) line += " (as " + Printable(FileNameOf(plugin.dll.path)) + ")";
      // One line a plug-in, however long: a path is never broken.
      out += "  " + line + ": " + plugin.summary + "\n";
      // Place lines are added only for plug-ins that are not in place; a plug-in that does nothing
      // here has no places, so none print.
      if (plugin.state != PluginState::kInPlace) out += WrongPlaceLines(plugin);
    }
  }
  if (report.warnings.empty()) return out + "\nNo warnings.\n";
  out += "\nWarnings:\n";
  for (const RunningWarning& v : report.warnings) {
    // Each warning gets a marked message line and a Fix: line, both wrapped, with later lines
    // indented four spaces.
    out += Wrapped(v.what, "  ! ", "    ");
    out += Wrapped(v.fix, "    Fix: ", "    ");
  }
  return out;
}

}  // namespace datcheck
