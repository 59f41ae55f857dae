// printf-style formatting for the emulated C run-time and wsprintf, with the
// arguments read from emulated memory.
#include <cstdio>
#include <cstring>

#include "process_impl.h"

namespace hostsim {
namespace {

template <typename Char>
std::basic_string<Char> Widen(std::string_view ascii) {
  return std::basic_string<Char>(ascii.begin(), ascii.end());
}

template <typename Char>
std::basic_string<Char> FromNarrow(std::string_view ansi) {
  if constexpr (sizeof(Char) == 1)
    return std::string(ansi);
  else
    return AnsiToUtf16(ansi);
}

template <typename Char>
std::basic_string<Char> FromWide(std::u16string_view wide) {
  if constexpr (sizeof(Char) == 1)
    return Utf16ToAnsi(wide);
  else
    return std::u16string(wide);
}

template <typename Char>
void Pad(std::basic_string<Char>& out, std::basic_string<Char> body, int width, bool left) {
  const int fill = width - static_cast<int>(body.size());
  if (fill > 0 && !left) out.append(static_cast<std::size_t>(fill), Char(' '));
  out += body;
  if (fill > 0 && left) out.append(static_cast<std::size_t>(fill), Char(' '));
}

template <typename Char>
std::basic_string<Char> Format(const Process::Impl& p, const std::basic_string<Char>& fmt,
                               VarArgs args) {
  constexpr bool kWide = sizeof(Char) == 2;
  std::basic_string<Char> out;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    const Char c = fmt[i];
    if (c != Char('%')) {
      out.push_back(c);
      continue;
    }
    if (++i >= fmt.size()) break;
    std::string flags;
    while (i < fmt.size() && fmt[i] > 0 && fmt[i] < 0x80 &&
           std::strchr("-+ #0", static_cast<int>(fmt[i])) != nullptr)
      flags.push_back(static_cast<char>(fmt[i++]));
    int width = -1;
    if (i < fmt.size() && fmt[i] == Char('*')) {
      width = static_cast<std::int32_t>(args.Next32());
      if (width < 0) {
        flags.push_back('-');
        width = -width;
      }
      ++i;
    } else {
      while (i < fmt.size() && fmt[i] >= Char('0') && fmt[i] <= Char('9'))
        width = (width < 0 ? 0 : width * 10) + static_cast<int>(fmt[i++] - Char('0'));
    }
    int precision = -1;
    if (i < fmt.size() && fmt[i] == Char('.')) {
      ++i;
      precision = 0;
      if (i < fmt.size() && fmt[i] == Char('*')) {
        precision = static_cast<std::int32_t>(args.Next32());
        ++i;
      } else {
        while (i < fmt.size() && fmt[i] >= Char('0') && fmt[i] <= Char('9'))
          precision = precision * 10 + static_cast<int>(fmt[i++] - Char('0'));
      }
    }
    // Length: h, hh, l, ll, L, w, I, I32, I64, z, j, t.
    int size = 0;  // -2 hh, -1 h, 0 int, 1 long, 2 64-bit
    bool wide_arg = false, narrow_arg = false;
    while (i < fmt.size()) {
      const Char l = fmt[i];
      if (l == Char('h')) {
        size = size == -1 ? -2 : -1;
        narrow_arg = true;
      } else if (l == Char('l')) {
        size = size == 1 ? 2 : 1;
        wide_arg = true;
      } else if (l == Char('L') || l == Char('j')) {
        size = 2;
      } else if (l == Char('w')) {
        wide_arg = true;
      } else if (l == Char('z') || l == Char('t')) {
        size = 0;
      } else if (l == Char('I')) {
        if (i + 2 < fmt.size() && fmt[i + 1] == Char('6') && fmt[i + 2] == Char('4')) {
          size = 2;
          i += 2;
        } else if (i + 2 < fmt.size() && fmt[i + 1] == Char('3') && fmt[i + 2] == Char('2')) {
          size = 0;
          i += 2;
        }
      } else {
        break;
      }
      ++i;
    }
    if (i >= fmt.size()) break;
    const auto conv = static_cast<char>(fmt[i]);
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
        out += Widen<Char>(buffer);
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
        out += Widen<Char>(buffer);
        break;
      }
      case 'p': {
        std::snprintf(buffer, sizeof buffer, "%08X", args.Next32());
        Pad(out, Widen<Char>(buffer), width, left);
        break;
      }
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
        out += Widen<Char>(buffer);
        break;
      }
      case 'c':
      case 'C': {
        const bool is_wide = conv == 'C' ? !narrow_arg : (kWide ? !narrow_arg : wide_arg);
        const std::uint32_t v = args.Next32();
        std::basic_string<Char> body =
            is_wide ? FromWide<Char>(std::u16string(1, static_cast<char16_t>(v & 0xFFFF)))
                    : FromNarrow<Char>(std::string(1, static_cast<char>(v & 0xFF)));
        Pad(out, body, width, left);
        break;
      }
      case 's':
      case 'S': {
        // msvcrt: %s is the function's own width, %S the other one; h and l
        // force narrow and wide.
        bool is_wide = kWide;
        if (conv == 'S') is_wide = !kWide;
        if (narrow_arg) is_wide = false;
        if (wide_arg) is_wide = true;
        const std::uint32_t at = args.Next32();
        std::basic_string<Char> body;
        if (at == 0)
          body = Widen<Char>("(null)");
        else if (is_wide)
          body = FromWide<Char>(p.ReadWString(at));
        else
          body = FromNarrow<Char>(p.ReadCString(at));
        if (precision >= 0 && body.size() > static_cast<std::size_t>(precision))
          body.resize(static_cast<std::size_t>(precision));
        Pad(out, body, width, left);
        break;
      }
      case 'n':
        throw GuestFault("%n in a format string");
      case '%':
        out.push_back(Char('%'));
        break;
      default:
        out.push_back(fmt[i]);
        break;
    }
  }
  return out;
}

}  // namespace

std::string FormatNarrow(const Process::Impl& p, std::uint32_t format, VarArgs args) {
  return Format<char>(p, p.ReadCString(format), args);
}

std::u16string FormatWide(const Process::Impl& p, std::uint32_t format, VarArgs args) {
  return Format<char16_t>(p, p.ReadWString(format), args);
}

}  // namespace hostsim
