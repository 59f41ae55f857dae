/*
 * Builds the JSON object text for three kinds of report record (a called routine, a protection
 * change, a message box) by joining strings. Strings and numbers shown in hex come out quoted,
 * through JsonString; lengths go in as bare numbers and flags through JsonBool. Each function
 * inserts `more` unchanged just before the closing brace, so the caller must pass ready-made JSON
 * fields that begin with a comma, or nothing.
 */
#include "host_common/report_fields.h"

#include "common/text.h"

namespace host_common {
namespace {

using common::JsonBool;
using common::JsonString;

// Hex digits from common::Hex, wrapped as a quoted JSON string rather than a bare number.
std::string ShortHex(std::uint32_t v) { return JsonString(common::Hex(v)); }

}  // namespace

// Addresses and EAX go through Hex8, not ShortHex. An absent text becomes a JSON null, not an
// empty string, so a reader can tell "unreadable" from "empty".
std::string CalledRoutineJson(const CalledRoutineFields& c, std::string_view more) {
  return "{\"call\":" + JsonString(c.call) + ",\"address\":" + JsonString(common::Hex8(c.address)) +
         ",\"eax\":" + JsonString(common::Hex8(c.eax)) + ",\"eax_in\":" + JsonString(c.eax_in) +
         ",\"text\":" + (c.text ? JsonString(*c.text) : "null") +
         ",\"esp_ok\":" + JsonBool(c.esp_ok) +
         ",\"callee_saved_ok\":" + JsonBool(c.callee_saved_ok) +
         ",\"fault\":" + JsonString(c.fault) + std::string(more) + "}";
}

// length is the only bare JSON number here; address, protection and previous are quoted hex
// strings.
std::string ProtectJson(const ProtectFields& p, std::string_view more) {
  return "{\"type\":\"protect\",\"address\":" + ShortHex(p.address) +
         ",\"length\":" + std::to_string(p.length) + ",\"protection\":" + ShortHex(p.protection) +
         ",\"previous\":" + ShortHex(p.previous) + ",\"ok\":" + JsonBool(p.ok) + std::string(more) +
         "}";
}

// The message record's fields are all quoted: api, text and caption as text, owner and style as
// hex.
std::string MessageJson(const MessageFields& m, std::string_view more) {
  return "{\"type\":\"message\",\"api\":" + JsonString(m.api) + ",\"owner\":" + ShortHex(m.owner) +
         ",\"text\":" + JsonString(m.text) + ",\"caption\":" + JsonString(m.caption) +
         ",\"style\":" + ShortHex(m.style) + std::string(more) + "}";
}

}  // namespace host_common
