// The command lines' --call grammar, CONV:ADDRESS[:ecx=V][:arg=V]..., and its
// numbers, parsed alike by both hosts; each host decides what ADDRESS names
// and what ECX holds when the call does not say.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host_common {

enum class CallConvention { kCdecl, kStdcall, kThiscall };

// What ADDRESS may be: a number or an export's name (hostsim), or only a
// number (winehost, which knows no exports).
enum class CallTarget { kNumberOrExport, kNumber };

struct ParsedCall {
  std::string text;  // as given
  CallConvention convention = CallConvention::kCdecl;
  std::string target;                    // ADDRESS as given
  std::optional<std::uint32_t> address;  // ADDRESS when it is a number
  std::optional<std::uint32_t> ecx;      // ecx=V
  std::vector<std::uint32_t> args;       // arg=V, in order
};

// A number of the command line, as C's strtoull reads it with base 0
// (decimal, 0x-hexadecimal, 0-octal), whole and at most 0xFFFFFFFF.
std::optional<std::uint32_t> ParseNumber(std::string_view text);
// "bad number for WHAT: TEXT", the message for a number ParseNumber refuses.
std::string BadNumber(std::string_view what, std::string_view text);
// text cut at each separator; an empty last field is dropped ("a:b:" gives
// a, b), other empty fields are kept.
std::vector<std::string> SplitFields(std::string_view text, char separator);

// One --call; false with *error saying the first thing wrong, from left to
// right: "--call wants CONV:ADDRESS[...]: TEXT", "unknown calling
// convention: X", BadNumber's for an address that must be a number,
// "unknown part of --call: X", BadNumber's for ecx and arg.
bool ParseCall(std::string_view text, CallTarget target, ParsedCall* parsed, std::string* error);

}  // namespace host_common
