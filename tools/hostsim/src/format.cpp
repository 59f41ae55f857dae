#include "format.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "common/ascii.h"
#include "common/text.h"

namespace hostsim {
namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The decimal number at fmt[i], added to the digits of start (-1: none yet).
int ReadNumber(const std::string& fmt, std::size_t& i, int start) {
  int value = start;
  while (i < fmt.size() && common::IsAsciiDigit(fmt[i]))
    value = (value < 0 ? 0 : value * 10) + (fmt[i++] - '0');
  return value;
}

// printf.

// One printf conversion as written: %[flags][width][.precision][size]letter.
struct PrintSpec {
  std::string flags;    // of "-+ #0"; a negative * width adds '-'
  int width = -1;       // -1: none
  int precision = -1;   // negative: none
  int size = 0;         // -2 hh, -1 h, 0 int, 1 long, 2 64-bit
  bool wide = false;    // l or w: %c and %s take wide characters
  bool narrow = false;  // h: %C and %S take narrow ones
  char conversion = 0;

  bool Left() const { return flags.find('-') != std::string::npos; }
  // The conversion for the host's snprintf, without size and letter.
  std::string HostSpec() const {
    std::string spec = "%" + flags;
    if (width >= 0) spec += std::to_string(width);
    if (precision >= 0) spec += "." + std::to_string(precision);
    return spec;
  }
};

void ParseFlags(const std::string& fmt, std::size_t& i, PrintSpec& spec) {
  while (i < fmt.size() && fmt[i] > 0 && std::strchr("-+ #0", fmt[i]) != nullptr)
    spec.flags.push_back(fmt[i++]);
}

void ParseWidth(const std::string& fmt, std::size_t& i, VarArgs& args, PrintSpec& spec) {
  if (i < fmt.size() && fmt[i] == '*') {
    spec.width = static_cast<std::int32_t>(args.Next32());
    if (spec.width < 0) {
      spec.flags.push_back('-');
      spec.width = -spec.width;
    }
    ++i;
  } else {
    spec.width = ReadNumber(fmt, i, -1);
  }
}

void ParsePrecision(const std::string& fmt, std::size_t& i, VarArgs& args, PrintSpec& spec) {
  if (i >= fmt.size() || fmt[i] != '.') return;
  ++i;
  if (i < fmt.size() && fmt[i] == '*') {
    spec.precision = static_cast<std::int32_t>(args.Next32());
    ++i;
  } else {
    spec.precision = ReadNumber(fmt, i, 0);
  }
}

// h, hh, l, ll, L, j, w, z, t, I32 and I64, in any number and order; a lone
// I is passed over.
void ParseSize(const std::string& fmt, std::size_t& i, PrintSpec& spec) {
  for (; i < fmt.size(); ++i) {
    const char l = fmt[i];
    if (l == 'h') {
      spec.size = spec.size == -1 ? -2 : -1;
      spec.narrow = true;
    } else if (l == 'l') {
      spec.size = spec.size == 1 ? 2 : 1;
      spec.wide = true;
    } else if (l == 'L' || l == 'j') {
      spec.size = 2;
    } else if (l == 'w') {
      spec.wide = true;
    } else if (l == 'z' || l == 't') {
      spec.size = 0;
    } else if (l == 'I') {
      if (fmt.compare(i + 1, 2, "64") == 0) {
        spec.size = 2;
        i += 2;
      } else if (fmt.compare(i + 1, 2, "32") == 0) {
        spec.size = 0;
        i += 2;
      }
    } else {
      return;
    }
  }
}

// The conversion after the '%' at fmt[i - 1], taking the arguments of its *
// width and precision; i is left on its letter. None when the format ends
// first.
std::optional<PrintSpec> ParsePrintSpec(const std::string& fmt, std::size_t& i, VarArgs& args) {
  PrintSpec spec;
  ParseFlags(fmt, i, spec);
  ParseWidth(fmt, i, args, spec);
  ParsePrecision(fmt, i, args, spec);
  ParseSize(fmt, i, spec);
  if (i >= fmt.size()) return std::nullopt;
  spec.conversion = fmt[i];
  return spec;
}

// body, padded with spaces to width.
void Pad(std::string& out, const std::string& body, int width, bool left) {
  const int fill = width - static_cast<int>(body.size());
  if (fill > 0 && !left) out.append(static_cast<std::size_t>(fill), ' ');
  out += body;
  if (fill > 0 && left) out.append(static_cast<std::size_t>(fill), ' ');
}

// The host's snprintf, cut at 511 characters.
template <typename T>
void HostPrintf(std::string& out, const std::string& format, T value) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format.c_str(), value);
  out += buffer;
}

// %d %i.
void PrintSigned(std::string& out, const PrintSpec& spec, VarArgs& args) {
  long long v = 0;
  if (spec.size == 2) {
    v = static_cast<long long>(args.Next64());
  } else {
    const std::uint32_t raw = args.Next32();
    v = spec.size == -1   ? static_cast<short>(raw)
        : spec.size == -2 ? static_cast<signed char>(raw)
                          : static_cast<std::int32_t>(raw);
  }
  HostPrintf(out, spec.HostSpec() + "lld", v);
}

// %u %o %x %X.
void PrintUnsigned(std::string& out, const PrintSpec& spec, VarArgs& args) {
  unsigned long long v = 0;
  if (spec.size == 2) {
    v = args.Next64();
  } else {
    const std::uint32_t raw = args.Next32();
    v = spec.size == -1   ? static_cast<unsigned short>(raw)
        : spec.size == -2 ? static_cast<unsigned char>(raw)
                          : raw;
  }
  HostPrintf(out, spec.HostSpec() + "ll" + spec.conversion, v);
}

// %p: eight upper-case hex digits, padded to the width; no other flag counts.
void PrintPointer(std::string& out, const PrintSpec& spec, VarArgs& args) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%08X", args.Next32());
  Pad(out, buffer, spec.width, spec.Left());
}

// %e %E %f %F %g %G %a %A: always a double, whatever the size.
void PrintFloat(std::string& out, const PrintSpec& spec, VarArgs& args) {
  const std::uint64_t bits = args.Next64();
  double v;
  std::memcpy(&v, &bits, sizeof v);
  HostPrintf(out, spec.HostSpec() + spec.conversion, v);
}

// %c is narrow unless l or w says wide; %C the other way round. A wide one
// is written in Windows-1252.
void PrintChar(std::string& out, const PrintSpec& spec, VarArgs& args) {
  const bool wide = spec.conversion == 'C' ? !spec.narrow : spec.wide;
  const std::uint32_t v = args.Next32();
  Pad(out,
      wide ? common::Utf16ToCp1252(std::u16string(1, static_cast<char16_t>(v & 0xFFFF)))
           : std::string(1, static_cast<char>(v & 0xFF)),
      spec.width, spec.Left());
}

// %s is narrow, %S wide; h and l (or w) force narrow and wide. The
// precision cuts, NULL prints as "(null)".
void PrintString(std::string& out, const PrintSpec& spec, const AddressSpace& memory,
                 VarArgs& args) {
  bool wide = spec.conversion == 'S';
  if (spec.narrow) wide = false;
  if (spec.wide) wide = true;
  const std::uint32_t at = args.Next32();
  std::string body;
  if (at == 0)
    body = "(null)";
  else if (wide)
    body = common::Utf16ToCp1252(memory.ReadWString(at));
  else
    body = memory.ReadCString(at);
  if (spec.precision >= 0 && body.size() > static_cast<std::size_t>(spec.precision))
    body.resize(static_cast<std::size_t>(spec.precision));
  Pad(out, body, spec.width, spec.Left());
}

// One conversion; an unknown letter prints itself.
void PrintConversion(std::string& out, const PrintSpec& spec, const AddressSpace& memory,
                     VarArgs& args) {
  switch (spec.conversion) {
    case 'd':
    case 'i':
      return PrintSigned(out, spec, args);
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      return PrintUnsigned(out, spec, args);
    case 'p':
      return PrintPointer(out, spec, args);
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      return PrintFloat(out, spec, args);
    case 'c':
    case 'C':
      return PrintChar(out, spec, args);
    case 's':
    case 'S':
      return PrintString(out, spec, memory, args);
    case 'n':
      throw GuestFault("%n in a format string");
    default:  // '%' too
      out.push_back(spec.conversion);
  }
}

// scanf.

// One scanf conversion as written: %[*][width][size]letter.
struct ScanSpec {
  bool suppress = false;  // *: read, store nothing
  std::size_t width = 0;  // 0: none
  int size = 0;           // -2 hh, -1 h, 0 int, 1 long, 2 64-bit
  char conversion = 0;

  std::size_t Limit() const { return width == 0 ? std::string::npos : width; }
};

// The conversion after the '%' at fmt[i - 1]; i is left on its letter. None
// when the format ends first.
std::optional<ScanSpec> ParseScanSpec(const std::string& fmt, std::size_t& i) {
  ScanSpec spec;
  spec.suppress = i < fmt.size() && fmt[i] == '*';
  if (spec.suppress) ++i;
  while (i < fmt.size() && common::IsAsciiDigit(fmt[i]))
    spec.width = spec.width * 10 + (fmt[i++] - '0');
  while (i < fmt.size() && (fmt[i] == 'h' || fmt[i] == 'l' || fmt[i] == 'L')) {
    spec.size = fmt[i] == 'h' ? (spec.size == -1 ? -2 : -1) : (spec.size == 1 ? 2 : 1);
    if (fmt[i] == 'L') spec.size = 2;
    ++i;
  }
  if (i >= fmt.size()) return std::nullopt;
  spec.conversion = fmt[i];
  return spec;
}

// One sscanf under way: the input, how far it is read, what is stored.
struct ScanState {
  const ApiCall& c;
  const std::string& input;
  VarArgs& args;
  std::size_t in = 0;
  int assigned = 0;
  bool any_conversion = false;  // a field was read (stored or not)

  bool AtEnd() const { return in >= input.size(); }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(input[in])) ++in;
  }
};

// What the scan does after a step: go on, stop with the count, or stop with
// EOF (the input ended before the first field).
enum class Step { kGoOn, kStop, kEof };

// A character of the format that must come next in the input.
Step MatchLiteral(ScanState& s, char literal) {
  if (s.AtEnd() || s.input[s.in] != literal) return Step::kStop;
  ++s.in;
  return Step::kGoOn;
}

// %n: the characters read so far; not a field.
Step ScanCount(ScanState& s, const ScanSpec& spec) {
  if (!spec.suppress) s.c.WriteU32(s.args.Next32(), static_cast<std::uint32_t>(s.in));
  return Step::kGoOn;
}

// %c: exactly width characters (one without), white space included, no
// terminator.
Step ScanChars(ScanState& s, const ScanSpec& spec) {
  const std::size_t n = spec.width == 0 ? 1 : spec.width;
  if (s.input.size() - s.in < n) return Step::kStop;
  if (!spec.suppress) {
    s.c.Write(s.args.Next32(), {reinterpret_cast<const std::uint8_t*>(s.input.data() + s.in), n});
    ++s.assigned;
  }
  s.in += n;
  s.any_conversion = true;
  return Step::kGoOn;
}

// The set of %[...] from fmt[i], the character after '['; i is left on the
// closing ']' (or the end). ^ first negates it; ] first (after ^) is a
// member; every other character stands for itself.
std::string ParseScanSet(const std::string& fmt, std::size_t& i, bool& negate) {
  std::string set;
  negate = false;
  if (i < fmt.size() && fmt[i] == '^') negate = true, ++i;
  if (i < fmt.size() && fmt[i] == ']') set.push_back(']'), ++i;
  while (i < fmt.size() && fmt[i] != ']') set.push_back(fmt[i++]);
  return set;
}

// %s (set empty: up to white space) and %[...]: at least one character, at
// most width, stored with a terminator.
Step ScanWord(ScanState& s, const ScanSpec& spec, const std::string& set, bool negate) {
  const bool any_but_space = spec.conversion == 's';
  std::string word;
  while (!s.AtEnd() && word.size() < spec.Limit()) {
    const char ch = s.input[s.in];
    const bool member =
        any_but_space ? !IsSpace(ch) : ((set.find(ch) != std::string::npos) != negate);
    if (!member) break;
    word.push_back(ch);
    ++s.in;
  }
  if (word.empty()) return Step::kStop;
  if (!spec.suppress) {
    s.c.WriteCString(s.args.Next32(), word);
    ++s.assigned;
  }
  s.any_conversion = true;
  return Step::kGoOn;
}

// value's low bytes, as many as the size says.
void StoreInteger(const ScanState& s, long long value, int size) {
  const std::uint32_t target = s.args.Next32();
  const auto u = static_cast<std::uint64_t>(value);
  std::uint8_t bytes[8];
  for (int k = 0; k < 8; ++k) bytes[k] = static_cast<std::uint8_t>(u >> (8 * k));
  const std::size_t width_bytes = size == 2 ? 8 : size == -1 ? 2 : size == -2 ? 1 : 4;
  s.c.Write(target, {bytes, width_bytes});
}

// %d %u decimal, %o octal, %x %X hex, %i as its prefix says; as the C
// library's strtoll and strtoull read them within width. Any other letter
// ends the scan.
Step ScanInteger(ScanState& s, const ScanSpec& spec) {
  const char conv = spec.conversion;
  if (std::strchr("dixXou", conv) == nullptr) return Step::kStop;
  const int base = conv == 'x' || conv == 'X' ? 16 : conv == 'o' ? 8 : conv == 'i' ? 0 : 10;
  const std::string piece = s.input.substr(s.in, spec.Limit());
  char* end = nullptr;
  const long long v = (conv == 'u' || conv == 'x' || conv == 'X' || conv == 'o')
                          ? static_cast<long long>(std::strtoull(piece.c_str(), &end, base))
                          : std::strtoll(piece.c_str(), &end, base);
  const std::size_t used = static_cast<std::size_t>(end - piece.c_str());
  if (used == 0) return Step::kStop;
  s.in += used;
  s.any_conversion = true;
  if (spec.suppress) return Step::kGoOn;
  StoreInteger(s, v, spec.size);
  ++s.assigned;
  return Step::kGoOn;
}

// One conversion; for %[ it reads the set from fmt and leaves i on its ']'.
// All but %n, %c and %[ pass over white space first; all but %n need input.
Step ScanConversion(ScanState& s, const ScanSpec& spec, const std::string& fmt, std::size_t& i) {
  const char conv = spec.conversion;
  if (conv == 'n') return ScanCount(s, spec);
  if (conv != 'c' && conv != '[') s.SkipSpace();
  if (s.AtEnd()) return s.any_conversion ? Step::kStop : Step::kEof;
  if (conv == 'c') return ScanChars(s, spec);
  if (conv == 's') return ScanWord(s, spec, {}, false);
  if (conv == '[') {
    bool negate = false;
    const std::string set = ParseScanSet(fmt, ++i, negate);
    return ScanWord(s, spec, set, negate);
  }
  return ScanInteger(s, spec);
}

// The step for fmt[i]: white space, a literal (%% included) or a conversion.
Step ScanStep(ScanState& s, const std::string& fmt, std::size_t& i) {
  const char f = fmt[i];
  if (IsSpace(f)) {
    s.SkipSpace();
    return Step::kGoOn;
  }
  if (f != '%') return MatchLiteral(s, f);
  if (i + 1 < fmt.size() && fmt[i + 1] == '%') return MatchLiteral(s, fmt[++i]);
  const std::optional<ScanSpec> spec = ParseScanSpec(fmt, ++i);
  if (!spec) return Step::kStop;
  return ScanConversion(s, *spec, fmt, i);
}

}  // namespace

std::string Format(const AddressSpace& memory, std::uint32_t format, VarArgs args) {
  const std::string fmt = memory.ReadCString(format);
  std::string out;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%') {
      out.push_back(fmt[i]);
      continue;
    }
    const std::optional<PrintSpec> spec = ParsePrintSpec(fmt, ++i, args);
    if (!spec) break;
    PrintConversion(out, *spec, memory, args);
  }
  return out;
}

std::uint32_t Scan(const ApiCall& c, const std::string& input, const std::string& fmt,
                   VarArgs args) {
  ScanState s{c, input, args};
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    const Step step = ScanStep(s, fmt, i);
    if (step == Step::kEof) return static_cast<std::uint32_t>(-1);
    if (step == Step::kStop) break;
  }
  return static_cast<std::uint32_t>(s.assigned);
}

}  // namespace hostsim
