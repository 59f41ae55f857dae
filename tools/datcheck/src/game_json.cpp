/*
 * Writes a ProgramReport from CheckProgram as one JSON object: the program's fields, one entry per
 * plug-in with its verdict, reason and every site's planned and current bytes, and then the error
 * and JsonEnd's ending. Strings taken from the file or its path pass through Printable first.
 * Image and season fields appear only when report.error is empty.
 */
#include "datcheck/game_json.h"

#include <span>

#include "common/text.h"
#include "datcheck/game_words.h"
#include "datcheck/printable.h"
#include "datcheck/settings_json.h"

namespace datcheck {
namespace {

using common::JsonString;

std::string HexOrNull(bool present, std::span<const std::uint8_t> bytes) {
  // A site that is not held in the file gives null rather than an empty hex string.
  return present ? JsonString(common::HexBytes(bytes)) : "null";
}

// The bytes a place receives, "??" for each byte that depends on where the
// plug-in is loaded.
std::string Written(const PlannedSite& site) {
  std::string out = common::HexBytes(site.known);
  for (std::size_t i = site.known.size(); i < site.length; ++i) out += out.empty() ? "??" : " ??";
  return JsonString(out);
}

std::string JsonSite(const SiteCheck& site) {
  const PlannedSite& p = site.planned;
  return "{\"address\":" + JsonString(common::Hex(p.address)) +
         ",\"length\":" + std::to_string(p.length) +
         ",\"kind\":" + JsonString(SiteKindCode(p.kind)) +
         ",\"operand\":" + std::to_string(p.operand) + ",\"label\":" + JsonString(SiteLabel(p)) +
         ",\"now\":" + HexOrNull(site.held, site.now) +
         ",\"in_image\":" + common::JsonBool(site.in_image) +
         ",\"in_code\":" + common::JsonBool(site.in_code) + ",\"writes\":" + Written(p) + "}";
}

const char* RoleCode(ProgramRole role) {
  switch (role) {
    case ProgramRole::kGame:
      // Returns text already quoted as JSON, or a bare null for kNone, so it is appended without
      // JsonString.
      return "\"game\"";
    case ProgramRole::kEditor:
      return "\"editor\"";
    case ProgramRole::kNone:
      break;
  }
  return "null";
}

}  // namespace

std::string JsonProgram(const ProgramReport& report) {
  const bool read = report.error.empty();
  std::string out =
      "{\"program\":{\"file\":" + JsonString(Printable(report.path)) +
      ",\"name\":" + JsonString(Printable(report.name)) + ",\"role\":" + RoleCode(report.role) +
      ",\"role_from\":" + JsonString(report.role_given ? "as" : "name") + ",\"editor_version\":" +
      (report.role == ProgramRole::kEditor
           ? JsonString(Printable(common::Utf16ToUtf8(report.editor_version)))
           : "null");
  if (read) {
    out += ",\"image_base\":" +
           JsonString(common::Hex(static_cast<std::uint32_t>(report.image_base))) +
           ",\"size_of_image\":" + JsonString(common::Hex(report.size_of_image)) +
           ",\"dynamic_base\":" + common::JsonBool(report.dynamic_base) +
           ",\"relocations\":" + common::JsonBool(report.relocations) +
           ",\"movable\":" + common::JsonBool(report.Movable()) +
           ",\"season_file\":" + JsonString(Printable(report.season_file)) +
           ",\"season_file_found\":" + common::JsonBool(report.season_file_found) +
           ",\"year\":" + std::to_string(report.year) +
           ",\"year_found\":" + common::JsonBool(report.year_found);
  }
  out += "},\"plugins\":[";
  const char* comma = "";
  for (const PluginCheck& check : report.plugins) {
    out += std::string(comma) + "{\"plugin\":" + JsonString(check.plugin) +
           ",\"host\":" + JsonString(check.host) +
           ",\"verdict\":" + JsonString(VerdictCode(check.verdict));
    // base_year is written only when the years agreed.
    if (check.reason == Reason::kYearsAgree) out += ",\"base_year\":" + std::to_string(check.year);
    out += ",\"reason_code\":" + JsonString(ReasonCode(check.reason)) +
           ",\"reason\":" + JsonString(ReasonText(report, check)) + ",\"sites\":[";
    const char* site_comma = "";
    for (const SiteCheck& site : check.sites) {
      out += site_comma;
      out += JsonSite(site);
      site_comma = ",";
    }
    out += "]}";
    comma = ",";
  }
  // error is null exactly when the program was read, matching the exit status passed to JsonEnd.
  return out + "],\"error\":" + (read ? "null" : JsonString(report.error)) +
         JsonEnd(ExitStatus(report));
}

}  // namespace datcheck
