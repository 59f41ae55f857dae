/*
 * Turns an InstallReport into the two forms datcheck --install prints: console text and one JSON
 * object. It also gives the text and JSON for a single DLL dropped on the program. On the text
 * path, TextInstall builds each entry's sentence with small helpers, and Wrapped indents and
 * breaks it. On the JSON path, strings are concatenated by hand; JsonProgramFound, JsonDll and
 * JsonSettings each return one element, and the caller puts a comma before every element but the
 * first. The kPluginRoles table is shared by TextDll and JsonDroppedDll to say what a plug-in does
 * and where its settings file goes.
 */
#include "install_output.h"

#include <vector>

#include "common/text.h"
#include "printable.h"
#include "program_verdicts.h"

namespace datcheck {

namespace {

using common::JsonString;

// Bare JSON literals, unquoted, for booleans spliced into the objects below.
const char* Bool(bool value) { return value ? "true" : "false"; }

// The first matching case wins. A DLL known by name comes first, then one with no version, then
// intact bytes. The last case uses the sign of compared: 0 is the same version, negative is older,
// positive is newer. For example, compared -2 gives "<its version>, older than this datcheck
// (<ours>)".
std::string Compared(const FoundDll& d) {
  if (d.by_name) return "(by its name: no version resource of ours)";
  if (!d.version_known) return "no version in its version resource";
  const std::string mine = VersionText(DatcheckVersion());
  // The bytes of this release say the version too.
  if (d.bytes == DllBytes::kIntact) return VersionText(d.version);
  if (d.compared == 0) return VersionText(d.version) + ", as this datcheck";
  return VersionText(d.version) + (d.compared < 0 ? ", older" : ", newer") +
         " than this datcheck (" + mine + ")";
}

// What its bytes are: only a DLL of this datcheck's version is compared.
std::string BytesText(const FoundDll& d) {
  // kNotCompared adds nothing, so the DLL's sentence ends with the version wording.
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
  // switched_off is tested before renamed, so a DLL that is both shows only the switched-off
  // wording.
  return Printable(d.path) + ": " + d.plugin + " " + Compared(d) +
         (d.switched_off ? ", switched off by its name (no loader loads it)"
          : d.renamed    ? ", renamed"
                         : "") +
         BytesText(d);
}

std::string SettingsText(const FoundSettings& s) {
  // A misnamed file names the file the plug-ins do open: the names file for kNames, the season
  // file for any other kind.
  if (s.misnamed)
    return "not read by the plug-ins: they open only " +
           std::string(s.kind == FileKind::kNames ? kNamesFileName : kSeasonFileName);
  // An unchecked file gets no reason and no summary.
  if (!s.checked) return "not read by the plug-ins";
  // Checked but not read means the file sits under a .txt name.
  std::string out = s.read ? "read by the plug-ins" : "not read by the plug-ins, named .txt";
  // A read error replaces the summary, which would describe contents that could not be read.
  if (!s.error.empty()) return out + "; cannot be read: " + s.error;
  return out + ". " + s.summary;
}

std::string PluginLine(const PluginCheck& c) {
  std::string out = std::string(c.plugin) + ".dll in " + c.host + ": " + VerdictCode(c.verdict);
  // The base year is shown only when the reason is that the years agree.
  if (c.reason == Reason::kYearsAgree) out += ", base year " + std::to_string(c.year);
  return out;
}

}  // namespace

std::string TextInstall(const InstallReport& report) {
  std::string out = "Installation in " + Printable(report.folder) + "\n";
  // An entries count of exactly 1 takes the singular. When stopped is set, the walk did not reach
  // every folder down to kInstallLevels, so the sentence says only some of them were looked at.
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
    // A program whose check failed shows only its error, with no plug-in lines.
    if (!p.report.error.empty()) {
      out += Wrapped(Printable(p.path) + ": not checked: " + p.report.error, "  ", "    ");
      continue;
    }
    out += Wrapped(Printable(p.path) + ": " + RoleText(p.report), "  ", "    ");
    for (const PluginCheck& c : p.report.plugins) out += Wrapped(PluginLine(c), "    ", "      ");
  }

  out += "Our DLLs:\n";
  if (report.dlls.empty()) out += "  none\n";
  for (const FoundDll& d : report.dlls) out += Wrapped(DllText(d), "  ", "    ");

  out += "Settings files:\n";
  if (report.settings.empty()) out += "  none\n";
  for (const FoundSettings& s : report.settings)
    out += Wrapped(Printable(s.path) + ": " + SettingsText(s), "  ", "    ");

  // The heading is written only when there is at least one link or skipped folder.
  if (!report.links.empty() || !report.not_looked_into.empty()) {
    out += "Not looked into:\n";
    for (const std::string& link : report.links)
      out += Wrapped(Printable(link) + ": a link to a folder, not followed", "  ", "    ");
    for (const InstallReport::NotLookedInto& u : report.not_looked_into)
      out += Wrapped(Printable(u.path) + ": " + u.why, "  ", "    ");
  }

  // The warnings are printed in the order the report holds them; this loop does no sorting.
  if (report.warnings.empty()) {
    out += "\nNothing wrong found.\n";
  } else {
    out += "\n" + Plural(report.warnings.size(), "warning", "warnings") + ", worst first:\n";
    for (std::size_t i = 0; i < report.warnings.size(); ++i) {
      // Continuation and fix lines are indented by the width of the number. For example, warning
      // 10 has the prefix "10. " and so a four-space indent, which keeps its lines aligned under
      // the text.
      const std::string number = std::to_string(i + 1) + ". ";
      const std::string indent(number.size(), ' ');
      out += Wrapped(report.warnings[i].what, number, indent);
      out += Wrapped("To fix: " + report.warnings[i].fix, indent, indent);
    }
  }
  // Notes come after the warnings, each set off by a blank line.
  for (const std::string& note : report.notes) out += "\n" + Wrapped(note, "", "");
  return out;
}

namespace {

// Builds a JSON array of strings, "[]" when items is empty. Each item goes through Printable
// before escaping.
std::string Strings(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i)
    out += (i == 0 ? "" : ",") + JsonString(Printable(items[i]));
  return out + "]";
}

// Empty text becomes null, so an empty string and an absent value look the same in the JSON.
std::string OrNull(const std::string& text) {
  return text.empty() ? "null" : JsonString(Printable(text));
}

std::string JsonProgramFound(const FoundProgram& p) {
  // Any role other than game or editor is written as null.
  const char* role = p.report.role == ProgramRole::kGame     ? "\"game\""
                     : p.report.role == ProgramRole::kEditor ? "\"editor\""
                                                             : "null";
  std::string out = "{\"file\":" + JsonString(Printable(p.path)) + ",\"role\":" + role +
                    ",\"error\":" + OrNull(p.report.error) + ",\"plugins\":[";
  for (std::size_t i = 0; i < p.report.plugins.size(); ++i) {
    const PluginCheck& c = p.report.plugins[i];
    out += std::string(i == 0 ? "" : ",") + "{\"plugin\":" + JsonString(c.plugin) +
           ",\"host\":" + JsonString(c.host) + ",\"verdict\":" + JsonString(VerdictCode(c.verdict));
    // base_year is present only for kYearsAgree, so readers must treat it as optional.
    if (c.reason == Reason::kYearsAgree) out += ",\"base_year\":" + std::to_string(c.year);
    out += ",\"reason_code\":" + JsonString(ReasonCode(c.reason)) +
           ",\"reason\":" + JsonString(ReasonText(p.report, c)) + "}";
  }
  return out + "]}";
}

std::string JsonDll(const FoundDll& d) {
  // compared is null whenever the version is unknown, whatever compared holds.
  const char* compared = !d.version_known  ? "null"
                         : d.compared == 0 ? "\"same\""
                         : d.compared < 0  ? "\"older\""
                                           : "\"newer\"";
  const char* bytes = d.bytes == DllBytes::kIntact    ? "\"intact\""
                      : d.bytes == DllBytes::kAltered ? "\"altered\""
                                                      : "null";
  // release is filled only for intact bytes, matching BytesText.
  return "{\"file\":" + JsonString(Printable(d.path)) + ",\"plugin\":" + JsonString(d.plugin) +
         ",\"version\":" + (d.version_known ? JsonString(VersionText(d.version)) : "null") +
         ",\"compared\":" + compared + ",\"renamed\":" + Bool(d.renamed) +
         ",\"known_by\":" + (d.by_name ? "\"name\"" : "\"version_resource\"") +
         ",\"bytes\":" + bytes + ",\"release\":" +
         (d.bytes == DllBytes::kIntact ? JsonString(VersionText(DatcheckVersion())) : "null") +
         ",\"sha256\":" + JsonString(d.sha256) + ",\"switched_off\":" + Bool(d.switched_off) + "}";
}

std::string JsonSettings(const FoundSettings& s) {
  std::string out = "{\"file\":" + JsonString(Printable(s.path)) +
                    ",\"kind\":" + (s.kind == FileKind::kNames ? "\"names\"" : "\"season\"") +
                    ",\"read\":" + Bool(s.read) + ",\"checked\":" + Bool(s.checked) +
                    ",\"misnamed\":" + Bool(s.misnamed) +
                    ",\"exit\":" + (s.checked ? std::to_string(s.status) : "null") +
                    ",\"error\":" + OrNull(s.error) + ",\"summary\":" + OrNull(s.summary) +
                    ",\"file_warnings\":[";
  for (std::size_t i = 0; i < s.file_warnings.size(); ++i) {
    const FileWarning& v = s.file_warnings[i];
    out += std::string(i == 0 ? "" : ",") + "{\"code\":" + JsonString(v.code) +
           ",\"message\":" + JsonString(v.what) + ",\"fix\":" + OrNull(v.fix) + "}";
  }
  return out + "]}";
}

}  // namespace

namespace {

// What each plug-in does, and the settings file it reads ("" for none).
struct PluginRole {
  const char* plugin;
  const char* does;
  const char* settings;
};

// The settings paths are relative to the game's folder. An empty string means the plug-in reads no
// settings file.
constexpr PluginRole kPluginRoles[] = {
    {"reserve_names", "names the reserve teams in the game and the editor, from its settings file",
     "plugins\\reservenames.dat"},
    {"season_year_a",
     "sets the season start year in game build A and in the editor, from its settings file; "
     "never install it beside season_year_b.dll",
     "plugins\\season.dat"},
    {"season_year_b",
     "sets the season start year in game build B, from its settings file; never install it "
     "beside season_year_a.dll",
     "plugins\\season.dat"},
    {"char_tables", "gives the game character tables of its own", ""},
};

// Matches the DLL's plug-in name against the table by exact string comparison.
const PluginRole& RoleOf(const FoundDll& d) {
  for (const PluginRole& role : kPluginRoles)
    if (d.plugin == role.plugin) return role;
  // A name with no entry falls back to the first row.
  return kPluginRoles[0];  // OurDll gives only the plug-ins' names
}

std::string Belongs(const FoundDll& d) {
  const PluginRole& role = RoleOf(d);
  std::string out =
      "put it in the folder your plug-in loader loads plug-ins from (see the "
      "loader's instructions), named " +
      d.plugin + ".dll";
  // With no settings file, the sentence ends after the DLL's file name.
  if (std::string(role.settings).empty()) return out + ".";
  return out + "; its settings file goes in the game's folder as " + role.settings + ".";
}

}  // namespace

std::string TextDll(const FoundDll& d) {
  std::string out = Wrapped(DllText(d), "", "  ");
  // A non-empty fix means the bytes differ from what was shipped, so a line about altered bytes is
  // added.
  const std::string fix = DroppedDllFix(d);
  if (!fix.empty())
    out += Wrapped("Its bytes are not the ones we shipped (damaged or altered): " + fix, "", "  ");
  out += Wrapped(std::string("What it does: ") + RoleOf(d).does + ".", "", "  ");
  out += Wrapped("Where it belongs: " + Belongs(d), "", "  ");
  out += Wrapped(std::string("Whether it fits your game: drop the game's .exe on datcheck.exe, or "
                             "run datcheck --game Colvane.exe in the game's folder."),
                 "", "  ");
  return out;
}

std::string JsonDroppedDll(const FoundDll& d) {
  std::string dll = JsonDll(d);
  // Drops the final character so more fields can join JsonDll's object. This relies on JsonDll
  // always ending with "}".
  dll.pop_back();  // its closing brace
  return dll + ",\"does\":" + JsonString(RoleOf(d).does) +
         ",\"belongs\":" + JsonString(Belongs(d)) + ",\"fix\":" + OrNull(DroppedDllFix(d)) +
         ",\"error\":null,\"exit\":" + (DroppedDllFix(d).empty() ? "0" : "1") + "}\n";
}

// Carries the same content as TextInstall, plus fields the text leaves out: folders_left, left,
// each warning's code and files, and the exit status from ExitStatus.
std::string JsonInstall(const InstallReport& report) {
  std::string out = "{\"folder\":" + JsonString(Printable(report.folder)) +
                    ",\"datcheck_version\":" + JsonString(VersionText(DatcheckVersion())) +
                    ",\"levels\":" + std::to_string(kInstallLevels) +
                    ",\"looked_at\":" + std::to_string(report.entries) +
                    ",\"stopped\":" + Bool(report.stopped) +
                    ",\"folders_left\":" + std::to_string(report.folders_left) +
                    ",\"left\":" + Strings(report.left) + ",\"programs\":[";
  for (std::size_t i = 0; i < report.programs.size(); ++i)
    out += (i == 0 ? "" : ",") + JsonProgramFound(report.programs[i]);
  out += "],\"dlls\":[";
  for (std::size_t i = 0; i < report.dlls.size(); ++i)
    out += (i == 0 ? "" : ",") + JsonDll(report.dlls[i]);
  out += "],\"settings\":[";
  for (std::size_t i = 0; i < report.settings.size(); ++i)
    out += (i == 0 ? "" : ",") + JsonSettings(report.settings[i]);
  out += "],\"links\":" + Strings(report.links) + ",\"not_looked_into\":[";
  // Each skipped folder becomes an object with its path and the reason, mirroring the text's "Not
  // looked into" lines.
  for (std::size_t i = 0; i < report.not_looked_into.size(); ++i)
    out += std::string(i == 0 ? "" : ",") +
           "{\"folder\":" + JsonString(Printable(report.not_looked_into[i].path)) +
           ",\"why\":" + JsonString(report.not_looked_into[i].why) + "}";
  out += "],\"warnings\":[";
  for (std::size_t i = 0; i < report.warnings.size(); ++i) {
    const InstallWarning& v = report.warnings[i];
    out += std::string(i == 0 ? "" : ",") + "{\"code\":" + JsonString(InstallWarningCode(v.kind)) +
           ",\"files\":" + Strings(v.files) + ",\"message\":" + JsonString(v.what) +
           ",\"fix\":" + JsonString(v.fix) + "}";
  }
  // Ends with a line feed, so the object sits on a line of its own.
  out += "],\"notes\":" + Strings(report.notes) + ",\"error\":" + OrNull(report.error) +
         ",\"exit\":" + std::to_string(ExitStatus(report)) + "}\n";
  return out;
}

}  // namespace datcheck
