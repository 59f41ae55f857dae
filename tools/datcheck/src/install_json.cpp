/*
 * Builds the JSON form of an installation check and of one dropped DLL by joining strings, with no
 * document tree in between. JsonInstall writes the InstallReport's lists in a fixed order:
 * programs, DLLs, settings files, links, folders not looked into, warnings and notes. Each element
 * goes to a helper in the anonymous namespace that returns one complete object. JsonDroppedDll
 * reuses JsonDll's object and adds its own keys to it. Paths and free text pass through Printable
 * before JsonString. Most missing values are written as the bare token null rather than left out,
 * so objects keep their keys; base_year is the one key that is only written some of the time.
 */
#include "datcheck/install_json.h"

#include <vector>

#include "common/text.h"
#include "datcheck/game_words.h"
#include "datcheck/install_words.h"
#include "datcheck/printable.h"

namespace datcheck {

namespace {

using common::JsonString;

// Joins the items into a JSON array of strings, each passed through Printable first. A comma goes
// before every item but the first, and an empty vector gives "[]".
std::string Strings(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i)
    out += (i == 0 ? "" : ",") + JsonString(Printable(items[i]));
  return out + "]";
}

// An empty text counts as "no value" and becomes the unquoted token null. Any other text becomes a
// quoted, printable string, so a value that really is empty looks the same as a missing one.
std::string OrNull(const std::string& text) {
  return text.empty() ? "null" : JsonString(Printable(text));
}

std::string JsonProgramFound(const FoundProgram& p) {
  // Only the game and editor roles have a name; any other role is written as null. The names carry
  // their own quotes because they are spliced into the object unescaped.
  const char* role = p.report.role == ProgramRole::kGame     ? "\"game\""
                     : p.report.role == ProgramRole::kEditor ? "\"editor\""
                                                             : "null";
  std::string out = "{\"file\":" + JsonString(Printable(p.path)) + ",\"role\":" + role +
                    ",\"error\":" + OrNull(p.report.error) + ",\"plugins\":[";
  // One object per plug-in check, in the report's order. Plug-in and host names are quoted without
  // going through Printable.
  for (std::size_t i = 0; i < p.report.plugins.size(); ++i) {
    const PluginCheck& c = p.report.plugins[i];
    out += std::string(i == 0 ? "" : ",") + "{\"plugin\":" + JsonString(c.plugin) +
           ",\"host\":" + JsonString(c.host) + ",\"verdict\":" + JsonString(VerdictCode(c.verdict));
    // base_year appears only when the years agree. For every other reason the key is absent, not
    // null.
    if (c.reason == Reason::kYearsAgree) out += ",\"base_year\":" + std::to_string(c.year);
    out += ",\"reason_code\":" + JsonString(ReasonCode(c.reason)) +
           ",\"reason\":" + JsonString(ReasonText(p.report, c)) + "}";
  }
  return out + "]}";
}

std::string JsonDll(const FoundDll& d) {
  // With no known version there is nothing to compare, so the result is null. Otherwise the sign
  // picks the word: 0 gives "same", a negative value "older" and a positive one "newer". For
  // example, compared = -2 gives "older".
  const char* compared = !d.version_known  ? "null"
                         : d.compared == 0 ? "\"same\""
                         : d.compared < 0  ? "\"older\""
                                           : "\"newer\"";
  // Bytes that were not compared, or any other value, give null.
  const char* bytes = d.bytes == DllBytes::kIntact    ? "\"intact\""
                      : d.bytes == DllBytes::kAltered ? "\"altered\""
                                                      : "null";
  // release names this datcheck's version only for intact bytes, because only then are the bytes
  // known to be this release's; otherwise it is null. known_by is "name" when by_name is set and
  // "version_resource" otherwise.
  return "{\"file\":" + JsonString(Printable(d.path)) + ",\"plugin\":" + JsonString(d.plugin) +
         ",\"version\":" + (d.version_known ? JsonString(VersionText(d.version)) : "null") +
         ",\"compared\":" + compared + ",\"renamed\":" + common::JsonBool(d.renamed) +
         ",\"known_by\":" + (d.by_name ? "\"name\"" : "\"version_resource\"") +
         ",\"bytes\":" + bytes + ",\"release\":" +
         (d.bytes == DllBytes::kIntact ? JsonString(VersionText(DatcheckVersion())) : "null") +
         ",\"sha256\":" + JsonString(d.sha256) +
         ",\"switched_off\":" + common::JsonBool(d.switched_off) + "}";
}

// exit carries the status only when the file was checked, and is null otherwise. Any kind other
// than kNames is written as "season".
std::string JsonSettings(const FoundSettings& s) {
  std::string out = "{\"file\":" + JsonString(Printable(s.path)) +
                    ",\"kind\":" + (s.kind == FileKind::kNames ? "\"names\"" : "\"season\"") +
                    ",\"read\":" + common::JsonBool(s.read) +
                    ",\"checked\":" + common::JsonBool(s.checked) +
                    ",\"misnamed\":" + common::JsonBool(s.misnamed) +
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

// Used when a single DLL is checked on its own. It adds the DLL's role, where it belongs and any
// fix to JsonDll's object, then ends the line.
std::string JsonDroppedDll(const FoundDll& d) {
  std::string dll = JsonDll(d);
  // This relies on JsonDll always ending with '}'. Removing it lets the extra keys join the same
  // object, and the brace is written again at the end.
  dll.pop_back();  // its closing brace
  // exit is 1 exactly when DroppedDllFix gives a fix, which happens only for altered bytes. error
  // is always null here.
  return dll + ",\"does\":" + JsonString(RoleOf(d).does) +
         ",\"belongs\":" + JsonString(Belongs(d)) + ",\"fix\":" + OrNull(DroppedDllFix(d)) +
         ",\"error\":null,\"exit\":" + (DroppedDllFix(d).empty() ? "0" : "1") + "}\n";
}

// levels is the constant kInstallLevels, not how deep the walk really went. exit comes from
// ExitStatus, and the object ends with a newline.
std::string JsonInstall(const InstallReport& report) {
  std::string out = "{\"folder\":" + JsonString(Printable(report.folder)) +
                    ",\"datcheck_version\":" + JsonString(VersionText(DatcheckVersion())) +
                    ",\"levels\":" + std::to_string(kInstallLevels) +
                    ",\"looked_at\":" + std::to_string(report.entries) +
                    ",\"stopped\":" + common::JsonBool(report.stopped) +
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
  // The folder path goes through Printable, while the reason is quoted as it is.
  for (std::size_t i = 0; i < report.not_looked_into.size(); ++i)
    out += std::string(i == 0 ? "" : ",") +
           "{\"folder\":" + JsonString(Printable(report.not_looked_into[i].path)) +
           ",\"why\":" + JsonString(report.not_looked_into[i].why) + "}";
  out += "],\"warnings\":[";
  for (std::size_t i = 0; i < report.warnings.size(); ++i) {
    const InstallWarning& v = report.warnings[i];
    // fix goes through JsonString, not OrNull, so an empty fix is written as "" rather than null.
    out += std::string(i == 0 ? "" : ",") + "{\"code\":" + JsonString(InstallWarningCode(v.kind)) +
           ",\"files\":" + Strings(v.files) + ",\"message\":" + JsonString(v.what) +
           ",\"fix\":" + JsonString(v.fix) + "}";
  }
  out += "],\"notes\":" + Strings(report.notes) + ",\"error\":" + OrNull(report.error) +
         ",\"exit\":" + std::to_string(ExitStatus(report)) + "}\n";
  return out;
}

}  // namespace datcheck
