/*
 * Builds the readable report of an installation check and of one dropped DLL. TextInstall writes a
 * header and then sections for the game and editor, our DLLs and settings files. A section for
 * links and folders not looked into follows only when there are any, then the numbered warnings
 * and the notes. Helpers in the anonymous namespace turn one FoundDll, FoundSettings or
 * PluginCheck into one sentence. Each section hands that sentence to Wrapped with a first-line
 * prefix and a deeper indent for continuation lines. TextDll reuses the DLL sentence and adds its
 * fix, role, placement and how to check the fit.
 */
#include "datcheck/install_text.h"

#include "common/text.h"
#include "datcheck/game_words.h"
#include "datcheck/install_words.h"
#include "datcheck/printable.h"

namespace datcheck {

namespace {

// The checks run in this order: known only by name, no version, intact bytes, same, older, newer.
// For example, compared = 1 gives "<version>, newer than this datcheck (<this version>)".
std::string Compared(const FoundDll& d) {
  if (d.by_name) return "(by its name: no version resource of ours)";
  if (!d.version_known) return "no version in its version resource";
  const std::string mine = VersionText(DatcheckVersion());
  // The bytes of this release say the version too.
  if (d.bytes == DllBytes::kIntact) return VersionText(d.version);
  // The equal case does not repeat this datcheck's version, because it is the same one.
  if (d.compared == 0) return VersionText(d.version) + ", as this datcheck";
  return VersionText(d.version) + (d.compared < 0 ? ", older" : ", newer") +
         " than this datcheck (" + mine + ")";
}

// What its bytes are: only a DLL of this datcheck's version is compared.
std::string BytesText(const FoundDll& d) {
  // kNotCompared leaves the switch and returns an empty suffix, so DllText adds nothing about
  // bytes.
  switch (d.bytes) {
    case DllBytes::kIntact:
      return ", intact (the bytes of release " + VersionText(DatcheckVersion()) + ")";
    case DllBytes::kAltered:
      return ", altered: not the bytes we shipped";
    case DllBytes::kNotCompared:
      break;
  }
  return "";
}

// A DLL as the report lists it: where, which plug-in, its version, its
// name, its bytes.
std::string DllText(const FoundDll& d) {
  // switched_off is checked before renamed, so at most one of the two phrases appears.
  return Printable(d.path) + ": " + d.plugin + " " + Compared(d) +
         (d.switched_off ? ", switched off by its name (no loader loads it)"
          : d.renamed    ? ", renamed"
                         : "") +
         BytesText(d);
}

// A misnamed file is reported first and names the one file name the plug-ins open for its kind. A
// file that was not checked stops at the bare statement. A read error replaces the summary.
std::string SettingsText(const FoundSettings& s) {
  if (s.misnamed)
    return "not read by the plug-ins: they open only " +
           std::string(s.kind == FileKind::kNames ? kNamesFileName : kSeasonFileName);
  if (!s.checked) return "not read by the plug-ins";
  // A checked file that is not read is described as one named .txt.
  std::string out = s.read ? "read by the plug-ins" : "not read by the plug-ins, named .txt";
  if (!s.error.empty()) return out + "; cannot be read: " + s.error;
  return out + ". " + s.summary;
}

std::string PluginLine(const PluginCheck& c) {
  // One line per plug-in check. As in the JSON, the base year is added only when the years agree.
  std::string out = std::string(c.plugin) + ".dll in " + c.host + ": " + VerdictCode(c.verdict);
  if (c.reason == Reason::kYearsAgree) out += ", base year " + std::to_string(c.year);
  return out;
}

}  // namespace

std::string TextInstall(const InstallReport& report) {
  std::string out = "Installation in " + Printable(report.folder) + "\n";
  // The singular wording is used only for exactly one entry. A walk that stopped says "some of the
  // folders", since not every folder down to kInstallLevels was seen.
  out += Wrapped("datcheck " + VersionText(DatcheckVersion()) + " looked at " +
                     Thousands(report.entries) +
                     (report.entries == 1 ? " file or folder" : " files and folders") +
                     (report.stopped ? " here and in some of the folders up to "
                                     : " here and in the folders ") +
                     std::to_string(kInstallLevels) + " levels down; it changed nothing.",
                 "", "");

  out += "\nThe game and the editor:\n";
  if (report.programs.empty()) out += "  none here named so\n";
  for (const FoundProgram& p : report.programs) {
    // A program with an error gets only its error line, and continue skips its plug-in list.
    if (!p.report.error.empty()) {
      out += Wrapped(Printable(p.path) + ": not checked: " + p.report.error, "  ", "    ");
      continue;
    }
    out += Wrapped(Printable(p.path) + ": " + RoleText(p.report), "  ", "    ");
    // Plug-in lines are indented one step deeper than the program line they belong to.
    for (const PluginCheck& c : p.report.plugins) out += Wrapped(PluginLine(c), "    ", "      ");
  }

  out += "Our DLLs:\n";
  if (report.dlls.empty()) out += "  none\n";
  for (const FoundDll& d : report.dlls) out += Wrapped(DllText(d), "  ", "    ");

  out += "Settings files:\n";
  if (report.settings.empty()) out += "  none\n";
  for (const FoundSettings& s : report.settings)
    out += Wrapped(Printable(s.path) + ": " + SettingsText(s), "  ", "    ");

  // The heading is written only when there is a link or a folder not looked into. Links come
  // first, then the other folders.
  if (!report.links.empty() || !report.not_looked_into.empty()) {
    out += "Not looked into:\n";
    for (const std::string& link : report.links)
      out += Wrapped(Printable(link) + ": a link to a folder, not followed", "  ", "    ");
    for (const InstallReport::NotLookedInto& u : report.not_looked_into)
      out += Wrapped(Printable(u.path) + ": " + u.why, "  ", "    ");
  }

  if (report.warnings.empty()) {
    out += "\nNothing wrong found.\n";
  } else {
    // Warnings are numbered from 1 in the report's order.
    out += "\n" + Plural(report.warnings.size(), "warning", "warnings") + ", worst first:\n";
    for (std::size_t i = 0; i < report.warnings.size(); ++i) {
      const std::string number = std::to_string(i + 1) + ". ";
      // The continuation indent is as wide as the number prefix, so wrapped text and the "To fix"
      // line line up under the warning. For example, "10. " gives four spaces.
      const std::string indent(number.size(), ' ');
      out += Wrapped(report.warnings[i].what, number, indent);
      out += Wrapped("To fix: " + report.warnings[i].fix, indent, indent);
    }
  }
  // Each note is preceded by a blank line and wrapped with no indent.
  for (const std::string& note : report.notes) out += "\n" + Wrapped(note, "", "");
  return out;
}

// Lines after the first are indented by two spaces.
std::string TextDll(const FoundDll& d) {
  std::string out = Wrapped(DllText(d), "", "  ");
  const std::string fix = DroppedDllFix(d);
  // The fix paragraph appears only when DroppedDllFix gives one, which happens only for altered
  // bytes.
  if (!fix.empty())
    out += Wrapped("Its bytes are not the ones we shipped (damaged or altered): " + fix, "", "  ");
  out += Wrapped(std::string("What it does: ") + RoleOf(d).does + ".", "", "  ");
  out += Wrapped("Where it belongs: " + Belongs(d), "", "  ");
  out += Wrapped(std::string("Whether it fits your game: drop the game's .exe on datcheck.exe, or "
                             "run datcheck --game Colvane.exe in the game's folder."),
                 "", "  ");
  return out;
}

}  // namespace datcheck
