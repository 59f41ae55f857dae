#include "hostsim/report.h"

#include <cstdio>
#include <map>

namespace hostsim {
namespace {

std::string Hex(std::uint32_t v, int digits = 8) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, v);
  return text;
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes, const char* separator) {
  std::string out;
  char text[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(text, sizeof text, "%02x", bytes[i]);
    if (i != 0) out += separator;
    out += text;
  }
  return out;
}

std::uint32_t Dword(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

}  // namespace

std::vector<JumpHook> FindJumpHooks(const std::vector<Event>& events) {
  std::vector<JumpHook> hooks;
  std::map<std::uint32_t, bool> opcode_at;  // sites whose last store began with E9
  for (const Event& e : events) {
    if (e.type != EventType::kWrite || e.bytes.empty()) continue;
    if (e.bytes[0] == 0xE9) {
      if (e.bytes.size() >= 5) {
        hooks.push_back({e.address, e.address + 5 + Dword(e.bytes, 1)});
        continue;
      }
      opcode_at[e.address] = true;
      continue;
    }
    auto it = opcode_at.find(e.address - 1);
    if (it != opcode_at.end() && e.bytes.size() >= 4) {
      hooks.push_back({it->first, it->first + 5 + Dword(e.bytes, 0)});
      opcode_at.erase(it);
    }
  }
  return hooks;
}

std::string DescribeAddress(const Process& process, std::uint32_t address) {
  for (const Module& m : process.Modules())
    if (address - m.base < m.size)
      return Hex(address) + " (" + m.name + "+" + Hex(address - m.base, 1) + ")";
  return Hex(address);
}

std::string FormatEvent(const Process& process, const Event& e) {
  switch (e.type) {
    case EventType::kProtect:
      return "protect " + Hex(e.address) + " +" + std::to_string(e.length) + " -> " +
             Hex(e.protection, 2) + (e.ok ? ", was " + Hex(e.previous, 2) : ", REFUSED");
    case EventType::kWrite:
      return "write   " + Hex(e.address) + " " + HexBytes(e.bytes, " ") +
             (e.api.empty() ? "" : " (by " + e.api + ")");
    case EventType::kMessage:
      return "message " + e.api + " owner=" + Hex(e.owner, 1) + " style=" + Hex(e.style, 1) +
             " caption=" + JsonString(e.caption) + " text=" + JsonString(e.text);
    case EventType::kCall:
      return "call    " + Hex(e.address) + " ecx=" + Hex(e.ecx) + " from " +
             DescribeAddress(process, e.from);
    case EventType::kFile:
      return "file    " + e.api + " " + JsonString(e.path) +
             (e.mode.empty() ? "" : " " + JsonString(e.mode)) + (e.ok ? " found" : " NOT FOUND");
  }
  return "?";
}

std::string FormatViolation(const Violation& v) {
  return "store of " + std::to_string(v.size) + " bytes at " + Hex(v.address) +
         " into a page with protection " + Hex(v.protection, 2) + " by " +
         (v.by.empty() ? "the instruction at " + Hex(v.from)
                       : v.by + " called from " + Hex(v.from));
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned char>(c));
          out += esc;
        } else {
          out.push_back(c);
        }
    }
  }
  return out + "\"";
}

std::string EventToJson(const Event& e) {
  auto hex = [](std::uint32_t v) { return JsonString(Hex(v, 1)); };
  switch (e.type) {
    case EventType::kProtect:
      return "{\"type\":\"protect\",\"address\":" + hex(e.address) +
             ",\"length\":" + std::to_string(e.length) + ",\"protection\":" + hex(e.protection) +
             ",\"previous\":" + hex(e.previous) + ",\"ok\":" + (e.ok ? "true" : "false") + "}";
    case EventType::kWrite:
      return "{\"type\":\"write\",\"address\":" + hex(e.address) +
             ",\"bytes\":" + JsonString(HexBytes(e.bytes, "")) +
             (e.api.empty() ? "" : ",\"api\":" + JsonString(e.api)) + "}";
    case EventType::kMessage:
      return "{\"type\":\"message\",\"api\":" + JsonString(e.api) + ",\"owner\":" + hex(e.owner) +
             ",\"text\":" + JsonString(e.text) + ",\"caption\":" + JsonString(e.caption) +
             ",\"style\":" + hex(e.style) + "}";
    case EventType::kCall:
      return "{\"type\":\"call\",\"address\":" + hex(e.address) + ",\"ecx\":" + hex(e.ecx) + "}";
    case EventType::kFile:
      return "{\"type\":\"file\",\"api\":" + JsonString(e.api) + ",\"path\":" + JsonString(e.path) +
             ",\"mode\":" + JsonString(e.mode) + ",\"ok\":" + (e.ok ? "true" : "false") + "}";
  }
  return "{}";
}

}  // namespace hostsim
