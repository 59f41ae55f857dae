// Parses the --call grammar and the command lines' numbers for both hosts.
#include "host_common/call_grammar.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace host_common {

std::optional<std::uint32_t> ParseNumber(std::string_view text) {
  // The copy gives strtoull a NUL-terminated string, which a string_view does not guarantee.
  const std::string whole(text);
  char* end = nullptr;
  // Cleared first so that ERANGE reflects only this call.
  errno = 0;
  const unsigned long long v = std::strtoull(whole.c_str(), &end, 0);
  // Refuses empty text, trailing characters, overflow and values above 32 bits. "0x10" gives 16
  // and "010" gives 8, while "12abc" and "0x100000000" give nullopt.
  if (end == whole.c_str() || errno == ERANGE || end != whole.c_str() + whole.size() ||
      v > 0xFFFFFFFFull)
    return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

std::string BadNumber(std::string_view what, std::string_view text) {
  return "bad number for " + std::string(what) + ": " + std::string(text);
}

std::vector<std::string> SplitFields(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in{std::string(text)};
  // getline yields no field after a final separator, so "a:b:" gives two parts, while "a::b" keeps
  // an empty middle part.
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

bool ParseCall(std::string_view text, CallTarget target, ParsedCall* parsed, std::string* error) {
  parsed->text = std::string(text);
  const std::vector<std::string> parts = SplitFields(text, ':');
  if (parts.size() < 2) {
    *error = "--call wants CONV:ADDRESS[...]: " + parsed->text;
    return false;
  }
  if (parts[0] == "cdecl") {
    parsed->convention = CallConvention::kCdecl;
  } else if (parts[0] == "stdcall") {
    parsed->convention = CallConvention::kStdcall;
  } else if (parts[0] == "thiscall") {
    parsed->convention = CallConvention::kThiscall;
  } else {
    *error = "unknown calling convention: " + parts[0];
    return false;
  }
  parsed->target = parts[1];
  // A failed parse leaves address empty. For kNumberOrExport the text then stands as an export
  // name in target.
  parsed->address = ParseNumber(parts[1]);
  if (!parsed->address && target == CallTarget::kNumber) {
    *error = BadNumber("address", parts[1]);
    return false;
  }
  for (std::size_t i = 2; i < parts.size(); ++i) {
    // rfind at position 0 tests for the prefix only.
    const bool ecx = parts[i].rfind("ecx=", 0) == 0, arg = parts[i].rfind("arg=", 0) == 0;
    if (!ecx && !arg) {
      *error = "unknown part of --call: " + parts[i];
      return false;
    }
    // Both prefixes are four characters long, so substr(4) is the value either way.
    const std::optional<std::uint32_t> v = ParseNumber(parts[i].substr(4));
    if (!v) {
      *error = BadNumber(ecx ? "ecx" : "arg", parts[i].substr(4));
      return false;
    }
    // A later ecx= replaces an earlier one, while each arg= is appended in order.
    if (ecx) parsed->ecx = *v;
    if (arg) parsed->args.push_back(*v);
  }
  return true;
}

}  // namespace host_common
