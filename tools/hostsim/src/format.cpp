#include "format.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/text.h"

namespace hostsim {
namespace {

void Pad(std::string& out, const std::string& body, int width, bool left) {
  const int fill = width - static_cast<int>(body.size());
  if (fill > 0 && !left) out.append(static_cast<std::size_t>(fill), ' ');
  out += body;
  if (fill > 0 && left) out.append(static_cast<std::size_t>(fill), ' ');
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string Format(const AddressSpace& memory, std::uint32_t format, VarArgs args) {
  const std::string fmt = memory.ReadCString(format);
  std::string out;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%') {
      out.push_back(fmt[i]);
      continue;
    }
    if (++i >= fmt.size()) break;
    std::string flags;
    while (i < fmt.size() && fmt[i] > 0 && std::strchr("-+ #0", fmt[i]) != nullptr)
      flags.push_back(fmt[i++]);
    int width = -1;
    if (i < fmt.size() && fmt[i] == '*') {
      width = static_cast<std::int32_t>(args.Next32());
      if (width < 0) {
        flags.push_back('-');
        width = -width;
      }
      ++i;
    } else {
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9')
        width = (width < 0 ? 0 : width * 10) + (fmt[i++] - '0');
    }
    int precision = -1;
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      precision = 0;
      if (i < fmt.size() && fmt[i] == '*') {
        precision = static_cast<std::int32_t>(args.Next32());
        ++i;
      } else {
        while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9')
          precision = precision * 10 + (fmt[i++] - '0');
      }
    }
    int size = 0;  // -2 hh, -1 h, 0 int, 1 long, 2 64-bit
    bool wide_arg = false, narrow_arg = false;
    for (; i < fmt.size(); ++i) {
      const char l = fmt[i];
      if (l == 'h') {
        size = size == -1 ? -2 : -1;
        narrow_arg = true;
      } else if (l == 'l') {
        size = size == 1 ? 2 : 1;
        wide_arg = true;
      } else if (l == 'L' || l == 'j') {
        size = 2;
      } else if (l == 'w') {
        wide_arg = true;
      } else if (l == 'z' || l == 't') {
        size = 0;
      } else if (l == 'I') {
        if (fmt.compare(i + 1, 2, "64") == 0) {
          size = 2;
          i += 2;
        } else if (fmt.compare(i + 1, 2, "32") == 0) {
          size = 0;
          i += 2;
        }
      } else {
        break;
      }
    }
    if (i >= fmt.size()) break;
    const char conv = fmt[i];
    const bool left = flags.find('-') != std::string::npos;
    std::string spec = "%" + flags;
    if (width >= 0) spec += std::to_string(width);
    if (precision >= 0) spec += "." + std::to_string(precision);
    char buffer[512];
    switch (conv) {
      case 'd':
      case 'i': {
        long long v = 0;
        if (size == 2) {
          v = static_cast<long long>(args.Next64());
        } else {
          const std::uint32_t raw = args.Next32();
          v = size == -1   ? static_cast<short>(raw)
              : size == -2 ? static_cast<signed char>(raw)
                           : static_cast<std::int32_t>(raw);
        }
        std::snprintf(buffer, sizeof buffer, (spec + "lld").c_str(), v);
        out += buffer;
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        unsigned long long v = 0;
        if (size == 2) {
          v = args.Next64();
        } else {
          const std::uint32_t raw = args.Next32();
          v = size == -1   ? static_cast<unsigned short>(raw)
              : size == -2 ? static_cast<unsigned char>(raw)
                           : raw;
        }
        std::snprintf(buffer, sizeof buffer, (spec + "ll" + conv).c_str(), v);
        out += buffer;
        break;
      }
      case 'p':
        std::snprintf(buffer, sizeof buffer, "%08X", args.Next32());
        Pad(out, buffer, width, left);
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        const std::uint64_t bits = args.Next64();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        std::snprintf(buffer, sizeof buffer, (spec + conv).c_str(), v);
        out += buffer;
        break;
      }
      case 'c':
      case 'C': {
        // %c is narrow unless l or w says wide; %C the other way round.
        const bool wide = conv == 'C' ? !narrow_arg : wide_arg;
        const std::uint32_t v = args.Next32();
        Pad(out,
            wide ? common::Utf16ToCp1252(std::u16string(1, static_cast<char16_t>(v & 0xFFFF)))
                 : std::string(1, static_cast<char>(v & 0xFF)),
            width, left);
        break;
      }
      case 's':
      case 'S': {
        // %s is narrow, %S wide; h and l (or w) force narrow and wide.
        bool wide = conv == 'S';
        if (narrow_arg) wide = false;
        if (wide_arg) wide = true;
        const std::uint32_t at = args.Next32();
        std::string body;
        if (at == 0)
          body = "(null)";
        else if (wide)
          body = common::Utf16ToCp1252(memory.ReadWString(at));
        else
          body = memory.ReadCString(at);
        if (precision >= 0 && body.size() > static_cast<std::size_t>(precision))
          body.resize(static_cast<std::size_t>(precision));
        Pad(out, body, width, left);
        break;
      }
      case 'n':
        throw GuestFault("%n in a format string");
      case '%':
        out.push_back('%');
        break;
      default:
        out.push_back(conv);
        break;
    }
  }
  return out;
}

std::uint32_t Scan(const ApiCall& c, const std::string& input, const std::string& fmt,
                   VarArgs args) {
  std::size_t in = 0;
  int assigned = 0;
  bool any_conversion = false;
  auto skip_space = [&] {
    while (in < input.size() && IsSpace(input[in])) ++in;
  };
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    const char f = fmt[i];
    if (IsSpace(f)) {
      skip_space();
      continue;
    }
    if (f != '%' || (i + 1 < fmt.size() && fmt[i + 1] == '%')) {
      if (f == '%') ++i;
      if (in >= input.size() || input[in] != fmt[i]) break;
      ++in;
      continue;
    }
    ++i;
    const bool suppress = i < fmt.size() && fmt[i] == '*';
    if (suppress) ++i;
    std::size_t width = 0;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') width = width * 10 + (fmt[i++] - '0');
    int size = 0;  // -2 hh, -1 h, 0 int, 1 long, 2 64-bit
    while (i < fmt.size() && (fmt[i] == 'h' || fmt[i] == 'l' || fmt[i] == 'L')) {
      size = fmt[i] == 'h' ? (size == -1 ? -2 : -1) : (size == 1 ? 2 : 1);
      if (fmt[i] == 'L') size = 2;
      ++i;
    }
    if (i >= fmt.size()) break;
    const char conv = fmt[i];
    if (conv == 'n') {
      if (!suppress) c.WriteU32(args.Next32(), static_cast<std::uint32_t>(in));
      continue;
    }
    if (conv != 'c' && conv != '[') skip_space();
    if (in >= input.size()) {
      if (!any_conversion) return static_cast<std::uint32_t>(-1);
      break;
    }
    const std::size_t limit = width == 0 ? std::string::npos : width;
    if (conv == 'c') {
      const std::size_t n = width == 0 ? 1 : width;
      if (input.size() - in < n) break;
      if (!suppress) {
        c.Write(args.Next32(), {reinterpret_cast<const std::uint8_t*>(input.data() + in), n});
        ++assigned;
      }
      in += n;
      any_conversion = true;
      continue;
    }
    if (conv == 's' || conv == '[') {
      std::string set;
      bool negate = false;
      if (conv == '[') {
        ++i;
        if (i < fmt.size() && fmt[i] == '^') negate = true, ++i;
        if (i < fmt.size() && fmt[i] == ']') set.push_back(']'), ++i;
        while (i < fmt.size() && fmt[i] != ']') set.push_back(fmt[i++]);
      }
      std::string word;
      while (in < input.size() && word.size() < limit) {
        const char ch = input[in];
        const bool member =
            conv == 's' ? !IsSpace(ch) : ((set.find(ch) != std::string::npos) != negate);
        if (!member) break;
        word.push_back(ch);
        ++in;
      }
      if (word.empty()) break;
      if (!suppress) {
        c.WriteCString(args.Next32(), word);
        ++assigned;
      }
      any_conversion = true;
      continue;
    }
    int base = 10;
    if (conv == 'x' || conv == 'X') base = 16;
    if (conv == 'o') base = 8;
    if (conv == 'i') base = 0;
    if (std::strchr("dixXou", conv) == nullptr) break;
    const std::string piece = input.substr(in, limit);
    char* end = nullptr;
    const long long v = (conv == 'u' || conv == 'x' || conv == 'X' || conv == 'o')
                            ? static_cast<long long>(std::strtoull(piece.c_str(), &end, base))
                            : std::strtoll(piece.c_str(), &end, base);
    const std::size_t used = static_cast<std::size_t>(end - piece.c_str());
    if (used == 0) break;
    in += used;
    any_conversion = true;
    if (suppress) continue;
    const std::uint32_t target = args.Next32();
    const auto u = static_cast<std::uint64_t>(v);
    std::uint8_t bytes[8];
    for (int k = 0; k < 8; ++k) bytes[k] = static_cast<std::uint8_t>(u >> (8 * k));
    const std::size_t width_bytes = size == 2 ? 8 : size == -1 ? 2 : size == -2 ? 1 : 4;
    c.Write(target, {bytes, width_bytes});
    ++assigned;
  }
  return static_cast<std::uint32_t>(assigned);
}

}  // namespace hostsim
