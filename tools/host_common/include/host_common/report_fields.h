// The fields both hosts' JSON reports write alike, under one set of names and
// in one order: a called routine's outcome, a page protection change, a
// message box. Each writer returns the whole JSON object: these fields, then
// `more`, the fields only that host knows (winehost: the exact ESP values,
// Wine's answer), each written as ,"name":value; so the Wine tier reads
// either host's report by the same names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host_common {

// What a --call did: written as
// "call","address","eax","eax_in","text","esp_ok","callee_saved_ok","fault",
// with the address and EAX as eight hex digits ("0x1000A2F0").
struct CalledRoutineFields {
  std::string_view call;  // the --call as given
  std::uint32_t address = 0;
  std::uint32_t eax = 0;
  std::string_view eax_in;               // "dll" or "elsewhere"
  std::optional<std::string_view> text;  // the UTF-16 text at EAX, as UTF-8; null when none
  bool esp_ok = false;
  bool callee_saved_ok = false;
  std::string_view fault;  // empty when the routine came back
};
std::string CalledRoutineJson(const CalledRoutineFields& c, std::string_view more = {});

// A VirtualProtect call: "type":"protect","address","length","protection",
// "previous","ok", numbers that are addresses or flags as short hex ("0x40", "0x1000A2F0").
struct ProtectFields {
  std::uint32_t address = 0, length = 0, protection = 0, previous = 0;
  bool ok = false;
};
std::string ProtectJson(const ProtectFields& p, std::string_view more = {});

// A MessageBox call: "type":"message","api","owner","text","caption","style".
struct MessageFields {
  std::string_view api, text, caption;  // UTF-8
  std::uint32_t owner = 0, style = 0;
};
std::string MessageJson(const MessageFields& m, std::string_view more = {});

}  // namespace host_common
