// The readable and JSON renderings of what a process recorded, and what a
// called routine returned.
#include "hostsim/report.h"

#include <algorithm>
#include <map>

#include "common/little_endian.h"
#include "common/page_protection.h"
#include "common/text.h"
#include "host_common/report_fields.h"

namespace hostsim {
namespace {

using common::Hex;
using common::Hex8;

// Protections as the Windows headers write them: two digits at least (0x04).
std::string HexProtection(std::uint32_t protection) {
  // Example: "0x4" becomes "0x04", while "0x40" and longer are left unchanged.
  std::string text = Hex(protection);
  if (text.size() < 4) text.insert(2, "0");
  return text;
}

}  // namespace

// Scans the write events in log order. A single store of E9 plus at least four more bytes is a
// hook at once. A shorter store beginning with E9 marks its address, and a later store of at least
// four bytes at the next address supplies the rel32. Example: E9 at 0x401000 followed by 00 01 00
// 00 at 0x401001 yields a target of 0x401105.
std::vector<JumpHook> FindJumpHooks(const std::vector<Event>& events) {
  std::vector<JumpHook> hooks;
  std::map<std::uint32_t, bool> opcode_at;  // sites whose last store began with E9
  for (const Event& e : events) {
    if (e.type != EventType::kWrite || e.bytes.empty()) continue;
    if (e.bytes[0] == 0xE9) {
      if (e.bytes.size() >= 5) {
        hooks.push_back({e.address, e.address + 5 + common::LoadLe32(&e.bytes[1])});
        continue;
      }
      opcode_at[e.address] = true;
      continue;
    }
    auto it = opcode_at.find(e.address - 1);
    if (it != opcode_at.end() && e.bytes.size() >= 4) {
      hooks.push_back({it->first, it->first + 5 + common::LoadLe32(&e.bytes[0])});
      // Erased once paired, so a later store at the same spot does not create a second hook.
      opcode_at.erase(it);
    }
  }
  return hooks;
}

std::string DescribeAddress(const Process& process, std::uint32_t address) {
  for (const Module& m : process.Modules())
    if (address - m.base < m.size)
      return Hex8(address) + " (" + m.name + "+" + Hex(address - m.base) + ")";
  return Hex8(address);
}

std::string FormatEvent(const Process& process, const Event& e) {
  switch (e.type) {
    case EventType::kProtect:
      return "protect " + Hex8(e.address) + " +" + std::to_string(e.length) + " -> " +
             HexProtection(e.protection) +
             (e.ok ? ", was " + HexProtection(e.previous) : ", REFUSED");
    case EventType::kWrite:
      return "write   " + Hex8(e.address) + " " + common::HexBytes(e.bytes) +
             (e.api.empty() ? "" : " (by " + e.api + ")");
    case EventType::kMessage:
      return "message " + e.api + " owner=" + Hex(e.owner) + " style=" + Hex(e.style) +
             " caption=" + JsonString(e.caption) + " text=" + JsonString(e.text);
    case EventType::kCall:
      return "call    " + Hex8(e.address) + " ecx=" + Hex8(e.ecx) + " from " +
             DescribeAddress(process, e.from);
    case EventType::kFile: {
      // What looks a file up finds it or not; what changes one succeeds or fails.
      const bool lookup = e.api.ends_with("fopen") || e.api.starts_with("Get");
      return "file    " + e.api + " " + JsonString(e.path) +
             (e.to.empty() ? "" : " -> " + JsonString(e.to)) +
             (e.mode.empty() ? "" : " " + JsonString(e.mode)) +
             (lookup ? (e.ok ? " found" : " NOT FOUND") : (e.ok ? " ok" : " FAILED"));
    }
    case EventType::kHeap:
      return "heap    " + e.api + " " + std::to_string(e.length) + " bytes REFUSED from " +
             DescribeAddress(process, e.from);
  }
  // Reached only by a value outside the enumerators handled above.
  return "?";
}

std::string FormatViolation(const Violation& v) {
  return "store of " + std::to_string(v.size) + " bytes at " + Hex8(v.address) +
         " into a page with protection " + HexProtection(v.protection) + " by " +
         (v.by.empty() ? "the instruction at " + Hex8(v.from)
                       : v.by + " called from " + Hex8(v.from));
}

std::optional<std::string> ReturnedText(const Process& process, std::uint32_t address) {
  // Reads one little-endian UTF-16 unit per call. An unmapped or unreadable page returns false
  // rather than letting ReadMemory throw.
  return host_common::ReadReturnedText(address, [&process](std::uint32_t at, char16_t* unit) {
    if (!process.IsMapped(at) || !common::IsReadableProtection(process.Protection(at)))
      return false;
    const std::vector<std::uint8_t> bytes = process.ReadMemory(at, 2);
    *unit = static_cast<char16_t>(bytes[0] | bytes[1] << 8);
    return true;
  });
}

const char* ReturnedAddressPlace(const Process& process, std::uint32_t module_base,
                                 std::uint32_t address) {
  for (const Module& m : process.Modules())
    if (m.base == module_base) return host_common::ReturnedAddressPlace(m.base, m.size, address);
  return "elsewhere";
}

std::string JsonString(std::string_view text) { return common::JsonString(text); }

std::string EventToJson(const Event& e) {
  auto hex = [](std::uint32_t v) { return JsonString(Hex(v)); };
  auto bytes = [](const std::vector<std::uint8_t>& b) {
    std::string text = common::HexBytes(b);
    // The JSON form drops the spaces, giving one unbroken hex run.
    std::erase(text, ' ');
    return JsonString(text);
  };
  switch (e.type) {
    case EventType::kProtect:
      return host_common::ProtectJson({e.address, e.length, e.protection, e.previous, e.ok});
    case EventType::kWrite:
      return "{\"type\":\"write\",\"address\":" + hex(e.address) + ",\"bytes\":" + bytes(e.bytes) +
             (e.before.empty() ? "" : ",\"before\":" + bytes(e.before)) +
             (e.api.empty() ? "" : ",\"api\":" + JsonString(e.api)) + "}";
    case EventType::kMessage:
      return host_common::MessageJson({e.api, e.text, e.caption, e.owner, e.style});
    case EventType::kCall:
      return "{\"type\":\"call\",\"address\":" + hex(e.address) + ",\"ecx\":" + hex(e.ecx) + "}";
    case EventType::kFile:
      return "{\"type\":\"file\",\"api\":" + JsonString(e.api) + ",\"path\":" + JsonString(e.path) +
             (e.to.empty() ? "" : ",\"to\":" + JsonString(e.to)) +
             ",\"mode\":" + JsonString(e.mode) + ",\"ok\":" + common::JsonBool(e.ok) + "}";
    case EventType::kHeap:
      // "ok" is always false, matching the readable form, which describes every heap event as
      // REFUSED.
      return "{\"type\":\"heap\",\"api\":" + JsonString(e.api) +
             ",\"length\":" + std::to_string(e.length) + ",\"ok\":false}";
  }
  return "{}";
}

}  // namespace hostsim
