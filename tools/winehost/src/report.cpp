// winehost's report: what the load and each call did, as JSON in hostsim's
// vocabulary (addresses and protections as hex strings).
#include <algorithm>

#include "common/text.h"
#include "host_common/report_fields.h"
#include "winehost.h"

namespace winehost {
namespace {

using common::JsonBool;
using common::JsonString;

// Addresses and protections are reported as quoted hex strings, not as JSON numbers.
std::string HexString(std::uint32_t v) { return JsonString(common::Hex(v)); }

// Protect events use the shared protect fields, and every other event uses the message fields. The
// extra text, which begins with a comma, adds winehost's own fields such as error and from.
std::string EventJson(const ApiEvent& e) {
  if (e.kind == ApiEvent::kProtect)
    return host_common::ProtectJson(
        {e.address, e.length, e.protection, e.previous, e.ok},
        ",\"error\":" + std::to_string(e.error) + ",\"from\":" + HexString(e.from));
  return host_common::MessageJson(
      {e.api, e.text, e.caption, e.owner, e.style},
      ",\"answer\":" + std::to_string(e.answer) + ",\"error\":" + std::to_string(e.error) +
          ",\"shown_caption\":" + JsonString(e.shown_caption) +
          ",\"shown_text\":" + JsonString(e.shown_text) + ",\"from\":" + HexString(e.from));
}

std::string HostCallsJson(const std::vector<HostCall>& host_calls) {
  std::string j = "[";
  // Every element except the first is preceded by a comma.
  for (std::size_t i = 0; i < host_calls.size(); ++i)
    j += std::string(i ? "," : "") + "{\"address\":" + HexString(host_calls[i].address) +
         ",\"ecx\":" + HexString(host_calls[i].ecx) + "}";
  return j + "]";
}

std::string AlsoJson(const std::vector<AlsoLoaded>& also) {
  std::string j = "[";
  for (std::size_t i = 0; i < also.size(); ++i)
    j += std::string(i ? "," : "") + "{\"dll\":" + JsonString(also[i].dll) +
         ",\"loaded\":" + JsonBool(also[i].module != nullptr) +
         ",\"base\":" + HexString(reinterpret_cast<std::uint32_t>(also[i].module)) +
         ",\"size\":" + std::to_string(also[i].size) + "}";
  return j + "]";
}

}  // namespace

std::string WritesJson(const std::vector<ChangedRun>& runs) {
  std::string j = "[";
  for (std::size_t i = 0; i < runs.size(); ++i) {
    std::string bytes = common::HexBytes(runs[i].bytes);
    // Removing the spaces that HexBytes may put between bytes leaves one unbroken hex string per
    // run.
    std::erase(bytes, ' ');
    j += std::string(i ? "," : "") + "{\"address\":" + HexString(runs[i].address) +
         ",\"bytes\":" + JsonString(bytes) + "}";
  }
  return j + "]";
}

std::string LoadJson(const LoadReport& load) {
  // The module handle is the load address, so a failed load reports base 0.
  const auto base = reinterpret_cast<std::uint32_t>(load.module);
  // A DllMain that says FALSE makes LoadLibrary fail.
  const std::uint32_t entry_result = load.module ? 1 : 0;
  // No closing brace is written here; Run appends the events, calls, protections and ok fields and
  // then the final "}".
  return "{\"dll\":" + JsonString(load.dll) + ",\"exe\":" + JsonString(load.exe) +
         ",\"acp\":" + std::to_string(load.acp) +
         ",\"loaded\":" + JsonBool(load.module != nullptr) + ",\"base\":" + HexString(base) +
         ",\"preferred_base\":" + HexString(load.preferred_base) +
         ",\"size\":" + std::to_string(load.size) + ",\"error\":" + JsonString(load.error) +
         ",\"load_error\":" + std::to_string(load.load_error) +
         ",\"entry_result\":" + std::to_string(entry_result) +
         ",\"writes\":" + WritesJson(load.writes) + ",\"also\":" + AlsoJson(load.also);
}

std::string CallJson(const CallReport& c) {
  const CallResult& r = c.result;
  // The shared call fields go through host_common; the appended text adds the ESP values, the
  // all-but-EAX check, the host calls and the call's writes.
  return host_common::CalledRoutineJson(
      {c.text, c.address, r.eax, c.eax_in,
       c.returned_text ? std::optional<std::string_view>(*c.returned_text) : std::nullopt, r.esp_ok,
       r.callee_saved_ok, r.fault},
      ",\"esp_expected\":" + HexString(r.esp_expected) + ",\"esp_actual\":" +
          HexString(r.esp_actual) + ",\"all_but_eax_ok\":" + JsonBool(r.all_but_eax_ok) +
          ",\"host_calls\":" + HostCallsJson(c.host_calls) + ",\"writes\":" + WritesJson(c.writes));
}

std::string EventsJson(const std::vector<ApiEvent>& events) {
  std::string j = "[";
  for (std::size_t i = 0; i < events.size(); ++i)
    j += std::string(i ? "," : "") + EventJson(events[i]);
  return j + "]";
}

std::string ProtectionsJson(const std::vector<ProtectionRun>& runs) {
  std::string j = "[";
  for (std::size_t i = 0; i < runs.size(); ++i)
    j += std::string(i ? "," : "") + "{\"address\":" + HexString(runs[i].address) +
         ",\"length\":" + std::to_string(runs[i].length) +
         ",\"protection\":" + HexString(runs[i].protection) +
         ",\"image\":" + JsonBool(runs[i].image) + "}";
  return j + "]";
}

}  // namespace winehost
