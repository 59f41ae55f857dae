// msvcrt.dll: the C run-time functions and variables MinGW code imports
// (cdecl, caller pops). Files read through the emulated current directory,
// the heap is the emulator's, console output is collected.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "api_util.h"

namespace hostsim {
namespace {

constexpr std::uint32_t kFileStructSize = 32;  // msvcrt's FILE
constexpr std::uint32_t kIobCount = 20;
constexpr int kEof = -1;

// msvcrt errno values.
constexpr std::uint32_t kEnoent = 2;
constexpr std::uint32_t kEbadf = 9;
constexpr std::uint32_t kEnomem = 12;
constexpr std::uint32_t kEacces = 13;
constexpr std::uint32_t kEinval = 22;

// ctype flags of msvcrt's classification table.
constexpr std::uint16_t kUpper = 0x1, kLower = 0x2, kDigit = 0x4, kSpace = 0x8, kPunct = 0x10,
                        kControl = 0x20, kBlank = 0x40, kHexDigit = 0x80, kAlpha = 0x100;

std::uint16_t CtypeOf(int c) {
  if (c < 0 || c > 127) return 0;
  std::uint16_t f = 0;
  if (c >= 'A' && c <= 'Z') f |= kUpper | kAlpha;
  if (c >= 'a' && c <= 'z') f |= kLower | kAlpha;
  if (c >= '0' && c <= '9') f |= kDigit;
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) f |= kHexDigit;
  if (c == ' ' || (c >= 9 && c <= 13)) f |= kSpace;
  if (c == ' ' || c == '\t') f |= kBlank;
  if (c < 32 || c == 127) f |= kControl;
  if (c > 32 && c < 127 && !(f & (kAlpha | kDigit))) f |= kPunct;
  return f;
}

// The 32-bit argument as the int a ctype function takes.
int CharArg(const ApiCall& c, int i) { return static_cast<std::int32_t>(c.Arg(i)); }

void SetErrno(Process::Impl& p, std::uint32_t value) { p.PokeU32(p.errno_addr, value); }

[[noreturn]] std::uint32_t Fault(const ApiCall& c, const std::string& what) {
  throw GuestFault(c.Name() + ": " + what + " (called from " + Hex8(c.ReturnAddress()) + ")");
}

// ---- Heap -----------------------------------------------------------------

std::uint32_t Malloc(ApiCall& c) {
  const std::uint32_t address = c.p.HeapAlloc(c.Arg(0), false);
  if (address == 0) SetErrno(c.p, kEnomem);
  return address;
}

std::uint32_t Calloc(ApiCall& c) {
  const std::uint64_t total = std::uint64_t{c.Arg(0)} * c.Arg(1);
  if (total > kHeapSize) {
    SetErrno(c.p, kEnomem);
    return 0;
  }
  return c.p.HeapAlloc(static_cast<std::uint32_t>(total), true);
}

std::uint32_t Free(ApiCall& c) {
  const std::uint32_t address = c.Arg(0);
  if (address != 0 && !c.p.HeapFree(address))
    Fault(c, "free of " + Hex8(address) + ", which the heap did not give out (or freed already)");
  return 0;
}

// Moves the block every time, so a stale pointer to the old one shows.
std::uint32_t Reallocate(ApiCall& c, std::uint32_t address, std::uint32_t size, bool zero) {
  if (address == 0) return c.p.HeapAlloc(size, zero);
  const HeapBlock* old = c.p.HeapFind(address);
  if (old == nullptr) Fault(c, "realloc of " + Hex8(address) + ", which the heap did not give out");
  const std::uint32_t keep = std::min(old->requested, size);
  const std::uint32_t fresh = c.p.HeapAlloc(size, zero);
  if (fresh == 0) return 0;
  c.p.Poke(fresh, c.p.Read(address, keep));
  c.p.HeapFree(address);
  return fresh;
}

std::uint32_t Realloc(ApiCall& c) {
  if (c.Arg(0) != 0 && c.Arg(1) == 0) {
    Free(c);
    return 0;
  }
  return Reallocate(c, c.Arg(0), c.Arg(1), false);
}

std::uint32_t Msize(ApiCall& c) {
  const HeapBlock* b = c.p.HeapFind(c.Arg(0));
  if (b == nullptr) Fault(c, "_msize of " + Hex8(c.Arg(0)) + ", which the heap did not give out");
  return b->requested;
}

std::uint32_t AlignedMalloc(ApiCall& c) {
  const std::uint32_t size = c.Arg(0);
  std::uint32_t align = c.Arg(1);
  if (align == 0 || (align & (align - 1)) != 0) {
    SetErrno(c.p, kEinval);
    return 0;
  }
  align = std::max<std::uint32_t>(align, 4);
  const std::uint32_t raw = c.p.HeapAlloc(size + align + 4, false);
  if (raw == 0) return 0;
  const std::uint32_t aligned = (raw + 4 + align - 1) & ~(align - 1);
  c.p.PokeU32(aligned - 4, raw);
  return aligned;
}

std::uint32_t AlignedFree(ApiCall& c) {
  if (c.Arg(0) == 0) return 0;
  const std::uint32_t raw = c.p.ReadU32(c.Arg(0) - 4);
  if (!c.p.HeapFree(raw)) Fault(c, "_aligned_free of " + Hex8(c.Arg(0)));
  return 0;
}

// ---- Memory and strings ---------------------------------------------------

std::uint32_t Memcpy(ApiCall& c) {
  WriteBytes(c, c.Arg(0), c.p.Read(c.Arg(1), c.Arg(2)));
  return c.Arg(0);
}

std::uint32_t Memset(ApiCall& c) {
  if (!c.p.RangeMapped(c.Arg(0), c.Arg(2)))
    Fault(c, "writes to unmapped memory at " + Hex8(c.Arg(0)) + " (" + std::to_string(c.Arg(2)) +
                 " bytes)");
  WriteBytes(c, c.Arg(0),
             std::vector<std::uint8_t>(c.Arg(2), static_cast<std::uint8_t>(c.Arg(1) & 0xFF)));
  return c.Arg(0);
}

int Sign(int v) { return (v > 0) - (v < 0); }

std::uint32_t Memcmp(ApiCall& c) {
  const auto a = c.p.Read(c.Arg(0), c.Arg(2));
  const auto b = c.p.Read(c.Arg(1), c.Arg(2));
  return Signed(Sign(a.empty() ? 0 : std::memcmp(a.data(), b.data(), a.size())));
}

std::uint32_t Memchr(ApiCall& c) {
  const auto a = c.p.Read(c.Arg(0), c.Arg(2));
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] == static_cast<std::uint8_t>(c.Arg(1)))
      return c.Arg(0) + static_cast<std::uint32_t>(i);
  return 0;
}

std::uint32_t Strlen(ApiCall& c) { return static_cast<std::uint32_t>(ArgString(c, 0).size()); }

std::uint32_t Strnlen(ApiCall& c) {
  return static_cast<std::uint32_t>(c.p.ReadCString(c.Arg(0), c.Arg(1)).size());
}

int CompareBytes(std::string_view a, std::string_view b) {
  const int r = a.compare(b);
  return Sign(r);
}

std::string Fold(std::string s) { return ToLower(s); }

std::uint32_t Strcmp(ApiCall& c) { return Signed(CompareBytes(ArgString(c, 0), ArgString(c, 1))); }

std::uint32_t Strncmp(ApiCall& c) {
  const std::uint32_t n = c.Arg(2);
  return Signed(CompareBytes(c.p.ReadCString(c.Arg(0), n), c.p.ReadCString(c.Arg(1), n)));
}

std::uint32_t Stricmp(ApiCall& c) {
  return Signed(CompareBytes(Fold(ArgString(c, 0)), Fold(ArgString(c, 1))));
}

std::uint32_t Strnicmp(ApiCall& c) {
  const std::uint32_t n = c.Arg(2);
  return Signed(
      CompareBytes(Fold(c.p.ReadCString(c.Arg(0), n)), Fold(c.p.ReadCString(c.Arg(1), n))));
}

std::uint32_t Strcpy(ApiCall& c) {
  WriteCString(c, c.Arg(0), ArgString(c, 1));
  return c.Arg(0);
}

std::uint32_t Strncpy(ApiCall& c) {
  const std::uint32_t n = c.Arg(2);
  if (!c.p.RangeMapped(c.Arg(0), n)) Fault(c, "writes to unmapped memory at " + Hex8(c.Arg(0)));
  std::string s = c.p.ReadCString(c.Arg(1), n);
  std::vector<std::uint8_t> bytes(s.begin(), s.end());
  bytes.resize(n, 0);  // strncpy pads with NULs
  WriteBytes(c, c.Arg(0), bytes);
  return c.Arg(0);
}

std::uint32_t Strcat(ApiCall& c) {
  const std::string head = ArgString(c, 0);
  WriteCString(c, c.Arg(0) + static_cast<std::uint32_t>(head.size()), ArgString(c, 1));
  return c.Arg(0);
}

std::uint32_t Strncat(ApiCall& c) {
  const std::string head = ArgString(c, 0);
  WriteCString(c, c.Arg(0) + static_cast<std::uint32_t>(head.size()),
               c.p.ReadCString(c.Arg(1), c.Arg(2)));
  return c.Arg(0);
}

std::uint32_t Strchr(ApiCall& c) {
  const std::string s = ArgString(c, 0);
  const char ch = static_cast<char>(c.Arg(1));
  if (ch == 0) return c.Arg(0) + static_cast<std::uint32_t>(s.size());
  const auto at = s.find(ch);
  return at == std::string::npos ? 0 : c.Arg(0) + static_cast<std::uint32_t>(at);
}

std::uint32_t Strrchr(ApiCall& c) {
  const std::string s = ArgString(c, 0);
  const char ch = static_cast<char>(c.Arg(1));
  if (ch == 0) return c.Arg(0) + static_cast<std::uint32_t>(s.size());
  const auto at = s.rfind(ch);
  return at == std::string::npos ? 0 : c.Arg(0) + static_cast<std::uint32_t>(at);
}

std::uint32_t Strstr(ApiCall& c) {
  const auto at = ArgString(c, 0).find(ArgString(c, 1));
  return at == std::string::npos ? 0 : c.Arg(0) + static_cast<std::uint32_t>(at);
}

std::uint32_t Strspn(ApiCall& c) {
  const std::string s = ArgString(c, 0);
  const auto at = s.find_first_not_of(ArgString(c, 1));
  return static_cast<std::uint32_t>(at == std::string::npos ? s.size() : at);
}

std::uint32_t Strcspn(ApiCall& c) {
  const std::string s = ArgString(c, 0);
  const auto at = s.find_first_of(ArgString(c, 1));
  return static_cast<std::uint32_t>(at == std::string::npos ? s.size() : at);
}

std::uint32_t Strpbrk(ApiCall& c) {
  const auto at = ArgString(c, 0).find_first_of(ArgString(c, 1));
  return at == std::string::npos ? 0 : c.Arg(0) + static_cast<std::uint32_t>(at);
}

std::uint32_t Strdup(ApiCall& c) {
  const std::string s = ArgString(c, 0);
  const std::uint32_t address = c.p.HeapAlloc(static_cast<std::uint32_t>(s.size() + 1), false);
  if (address != 0) WriteCString(c, address, s);
  return address;
}

std::uint32_t Strlwr(ApiCall& c) {
  WriteCString(c, c.Arg(0), ToLower(ArgString(c, 0)));
  return c.Arg(0);
}

std::uint32_t Strupr(ApiCall& c) {
  std::string s = ArgString(c, 0);
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  WriteCString(c, c.Arg(0), s);
  return c.Arg(0);
}

std::u16string FoldWide(std::u16string s) {
  for (char16_t& ch : s)
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
  return s;
}

int CompareWide(std::u16string_view a, std::u16string_view b) { return Sign(a.compare(b)); }

std::uint32_t Wcslen(ApiCall& c) { return static_cast<std::uint32_t>(ArgWString(c, 0).size()); }
std::uint32_t Wcsnlen(ApiCall& c) {
  return static_cast<std::uint32_t>(c.p.ReadWString(c.Arg(0), c.Arg(1)).size());
}
std::uint32_t Wcscmp(ApiCall& c) { return Signed(CompareWide(ArgWString(c, 0), ArgWString(c, 1))); }
std::uint32_t Wcsncmp(ApiCall& c) {
  return Signed(
      CompareWide(c.p.ReadWString(c.Arg(0), c.Arg(2)), c.p.ReadWString(c.Arg(1), c.Arg(2))));
}
std::uint32_t Wcsicmp(ApiCall& c) {
  return Signed(CompareWide(FoldWide(ArgWString(c, 0)), FoldWide(ArgWString(c, 1))));
}
std::uint32_t Wcsnicmp(ApiCall& c) {
  return Signed(CompareWide(FoldWide(c.p.ReadWString(c.Arg(0), c.Arg(2))),
                            FoldWide(c.p.ReadWString(c.Arg(1), c.Arg(2)))));
}
std::uint32_t Wcscpy(ApiCall& c) {
  WriteWString(c, c.Arg(0), ArgWString(c, 1));
  return c.Arg(0);
}
std::uint32_t Wcsncpy(ApiCall& c) {
  if (!c.p.RangeMapped(c.Arg(0), 2 * c.Arg(2)))
    Fault(c, "writes to unmapped memory at " + Hex8(c.Arg(0)));
  std::u16string s = c.p.ReadWString(c.Arg(1), c.Arg(2));
  s.resize(c.Arg(2), u'\0');
  WriteWString(c, c.Arg(0), s, false);
  return c.Arg(0);
}
std::uint32_t Wcscat(ApiCall& c) {
  const std::u16string head = ArgWString(c, 0);
  WriteWString(c, c.Arg(0) + 2 * static_cast<std::uint32_t>(head.size()), ArgWString(c, 1));
  return c.Arg(0);
}
std::uint32_t Wcschr(ApiCall& c) {
  const std::u16string s = ArgWString(c, 0);
  const auto ch = static_cast<char16_t>(c.Arg(1));
  if (ch == 0) return c.Arg(0) + 2 * static_cast<std::uint32_t>(s.size());
  const auto at = s.find(ch);
  return at == std::u16string::npos ? 0 : c.Arg(0) + 2 * static_cast<std::uint32_t>(at);
}
std::uint32_t Wcsrchr(ApiCall& c) {
  const std::u16string s = ArgWString(c, 0);
  const auto ch = static_cast<char16_t>(c.Arg(1));
  if (ch == 0) return c.Arg(0) + 2 * static_cast<std::uint32_t>(s.size());
  const auto at = s.rfind(ch);
  return at == std::u16string::npos ? 0 : c.Arg(0) + 2 * static_cast<std::uint32_t>(at);
}
std::uint32_t Wcsstr(ApiCall& c) {
  const auto at = ArgWString(c, 0).find(ArgWString(c, 1));
  return at == std::u16string::npos ? 0 : c.Arg(0) + 2 * static_cast<std::uint32_t>(at);
}
std::uint32_t Wcsdup(ApiCall& c) {
  const std::u16string s = ArgWString(c, 0);
  const std::uint32_t address = c.p.HeapAlloc(2 * static_cast<std::uint32_t>(s.size() + 1), false);
  if (address != 0) WriteWString(c, address, s);
  return address;
}

// ---- Numbers --------------------------------------------------------------

// strtol and friends: parse with the host's routine on a copy, then map the
// end pointer back.
template <typename T, typename F>
std::uint32_t ParseNumber(ApiCall& c, F parse, bool wide, bool is64) {
  std::string text;
  if (wide)
    text = Utf16ToAnsi(ArgWString(c, 0));
  else
    text = ArgString(c, 0);
  const int base = static_cast<std::int32_t>(c.Arg(2));
  char* end = nullptr;
  errno = 0;
  const T v = parse(text.c_str(), &end, base);
  if (errno == ERANGE) SetErrno(c.p, 34);
  if (c.Arg(1) != 0)
    WriteU32(c, c.Arg(1),
             c.Arg(0) + static_cast<std::uint32_t>(end - text.c_str()) * (wide ? 2u : 1u));
  if (is64) {
    c.set_edx = true;
    c.edx = static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32);
  }
  return static_cast<std::uint32_t>(v);
}

std::uint32_t Strtol(ApiCall& c) {
  return ParseNumber<long>(
      c,
      [](const char* s, char** e, int b) -> long {
        const long long v = std::strtoll(s, e, b);
        if (v > INT32_MAX) {
          errno = ERANGE;
          return INT32_MAX;
        }
        if (v < INT32_MIN) {
          errno = ERANGE;
          return INT32_MIN;
        }
        return static_cast<long>(v);
      },
      false, false);
}
std::uint32_t Strtoul(ApiCall& c) {
  return ParseNumber<unsigned long>(
      c,
      [](const char* s, char** e, int b) -> unsigned long {
        const unsigned long long v = std::strtoull(s, e, b);
        const bool negative = std::strchr(s, '-') != nullptr && v != 0;
        if (!negative && v > UINT32_MAX) {
          errno = ERANGE;
          return UINT32_MAX;
        }
        return static_cast<unsigned long>(static_cast<std::uint32_t>(v));
      },
      false, false);
}
std::uint32_t Strtoi64(ApiCall& c) {
  return ParseNumber<long long>(
      c, [](const char* s, char** e, int b) { return std::strtoll(s, e, b); }, false, true);
}
std::uint32_t Strtoui64(ApiCall& c) {
  return ParseNumber<unsigned long long>(
      c, [](const char* s, char** e, int b) { return std::strtoull(s, e, b); }, false, true);
}
std::uint32_t Wcstol(ApiCall& c) {
  return ParseNumber<long>(
      c,
      [](const char* s, char** e, int b) -> long {
        return static_cast<std::int32_t>(std::strtol(s, e, b));
      },
      true, false);
}
std::uint32_t Wcstoul(ApiCall& c) {
  return ParseNumber<unsigned long>(
      c,
      [](const char* s, char** e, int b) -> unsigned long {
        return static_cast<std::uint32_t>(std::strtoul(s, e, b));
      },
      true, false);
}

std::uint32_t Atoi(ApiCall& c) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::atoll(ArgString(c, 0).c_str())));
}
std::uint32_t Atoi64(ApiCall& c) {
  const long long v = std::atoll(ArgString(c, 0).c_str());
  c.set_edx = true;
  c.edx = static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32);
  return static_cast<std::uint32_t>(v);
}
std::uint32_t Wtoi(ApiCall& c) {
  return static_cast<std::uint32_t>(
      static_cast<std::int32_t>(std::atoll(Utf16ToAnsi(ArgWString(c, 0)).c_str())));
}

std::uint32_t Abs(ApiCall& c) {
  const auto v = static_cast<std::int32_t>(c.Arg(0));
  return static_cast<std::uint32_t>(v < 0 ? -v : v);
}

std::uint32_t Rand(ApiCall& c) {
  c.p.rand_state = c.p.rand_state * 214013u + 2531011u;  // msvcrt's generator
  return (c.p.rand_state >> 16) & 0x7FFF;
}

std::uint32_t Srand(ApiCall& c) {
  c.p.rand_state = c.Arg(0);
  return 0;
}

// ---- ctype ----------------------------------------------------------------

template <std::uint16_t kMask>
std::uint32_t IsClass(ApiCall& c) {
  return CtypeOf(CharArg(c, 0)) & kMask;
}

std::uint32_t Isctype(ApiCall& c) { return CtypeOf(CharArg(c, 0)) & c.Arg(1); }

std::uint32_t Tolower(ApiCall& c) {
  const int v = CharArg(c, 0);
  return Signed(v >= 'A' && v <= 'Z' ? v + 32 : v);
}

std::uint32_t Toupper(ApiCall& c) {
  const int v = CharArg(c, 0);
  return Signed(v >= 'a' && v <= 'z' ? v - 32 : v);
}

std::uint32_t Iswctype(ApiCall& c) {
  const std::uint32_t v = c.Arg(0) & 0xFFFF;
  return v < 128 ? (CtypeOf(static_cast<int>(v)) & c.Arg(1)) : 0;
}

// ---- Conversions ----------------------------------------------------------

std::uint32_t Mbstowcs(ApiCall& c) {
  const std::u16string w = AnsiToUtf16(ArgString(c, 1));
  if (c.Arg(0) == 0) return static_cast<std::uint32_t>(w.size());
  const std::uint32_t n = std::min<std::uint32_t>(c.Arg(2), static_cast<std::uint32_t>(w.size()));
  WriteWString(c, c.Arg(0), std::u16string_view(w).substr(0, n), n < c.Arg(2));
  return n;
}

std::uint32_t Wcstombs(ApiCall& c) {
  const std::string s = Utf16ToAnsi(ArgWString(c, 1));
  if (c.Arg(0) == 0) return static_cast<std::uint32_t>(s.size());
  const std::uint32_t n = std::min<std::uint32_t>(c.Arg(2), static_cast<std::uint32_t>(s.size()));
  std::vector<std::uint8_t> bytes(s.begin(), s.begin() + n);
  if (n < c.Arg(2)) bytes.push_back(0);
  WriteBytes(c, c.Arg(0), bytes);
  return n;
}

std::uint32_t Mbtowc(ApiCall& c) {
  if (c.Arg(1) == 0) return 0;
  if (c.Arg(2) == 0) return Signed(-1);
  const std::uint8_t b = c.p.ReadU8(c.Arg(1));
  if (c.Arg(0) != 0)
    c.p.GuestWriteU16(c.Arg(0), AnsiToUtf16(std::string(1, static_cast<char>(b)))[0], c);
  return b == 0 ? 0 : 1;
}

std::uint32_t Wctomb(ApiCall& c) {
  if (c.Arg(0) == 0) return 0;
  const std::string s = Utf16ToAnsi(std::u16string(1, static_cast<char16_t>(c.Arg(1))));
  WriteBytes(c, c.Arg(0), {reinterpret_cast<const std::uint8_t*>(s.data()), 1});
  return 1;
}

// ---- Files ----------------------------------------------------------------

bool IsStdStream(const Process::Impl& p, std::uint32_t fp) {
  return fp >= p.iob && fp < p.iob + 3 * kFileStructSize && (fp - p.iob) % kFileStructSize == 0;
}

// The open file behind a FILE*; the standard streams have none.
OpenFile* FileOf(ApiCall& c, std::uint32_t fp) {
  if (IsStdStream(c.p, fp)) return nullptr;
  auto it = c.p.files.find(fp);
  if (it == c.p.files.end()) Fault(c, "FILE* " + Hex8(fp) + " is not an open file");
  return &it->second;
}

int GetByte(OpenFile& f) {
  if (f.ungot >= 0) return std::exchange(f.ungot, -1);
  if (f.pos >= f.data.size()) {
    f.eof = true;
    return kEof;
  }
  const std::uint8_t b = f.data[f.pos++];
  if (f.text) {
    if (b == 0x1A) {  // Ctrl-Z ends a text-mode file for good
      --f.pos;
      f.eof = true;
      return kEof;
    }
    if (b == '\r' && f.pos < f.data.size() && f.data[f.pos] == '\n') {
      ++f.pos;
      return '\n';
    }
  }
  return b;
}

std::uint32_t OpenFileEvent(ApiCall& c, const std::string& api, const std::string& path,
                            const std::string& mode) {
  Process::Impl& p = c.p;
  Event e;
  e.type = EventType::kFile;
  e.api = api;
  e.path = path;
  e.mode = mode;
  e.from = c.ReturnAddress();
  const char kind = mode.empty() ? '\0' : mode[0];
  std::uint32_t fp = 0;
  if (kind != 'r' && kind != 'w' && kind != 'a') {
    SetErrno(p, kEinval);
  } else if (kind != 'r') {
    SetErrno(p, kEacces);  // the emulated file system is read-only
  } else {
    const Process::Impl::ResolvedPath r = p.Resolve(path);
    std::optional<std::vector<std::uint8_t>> bytes;
    if (r.kind == Process::Impl::ResolvedPath::kFile) bytes = p.ReadPath(path);
    if (r.kind == Process::Impl::ResolvedPath::kDirectory) {
      SetErrno(p, kEacces);
    } else if (!bytes) {
      SetErrno(p, kEnoent);
    } else {
      fp = p.HeapAlloc(kFileStructSize, true);
      OpenFile f;
      f.path = path;
      f.data = std::move(*bytes);
      f.text = mode.find('b') == std::string::npos;  // text unless "b", as with _fmode 0
      f.fd = p.next_fd++;
      p.PokeU32(fp + 12, 0x0001);  // _flag: _IOREAD
      p.PokeU32(fp + 16, static_cast<std::uint32_t>(f.fd));
      p.files[fp] = std::move(f);
    }
  }
  e.ok = fp != 0;
  p.AddEvent(std::move(e));
  return fp;
}

std::uint32_t Fopen(ApiCall& c) {
  return OpenFileEvent(c, "fopen", ArgString(c, 0), ArgString(c, 1));
}

std::uint32_t Wfopen(ApiCall& c) {
  return OpenFileEvent(c, "_wfopen", Utf16ToUtf8(ArgWString(c, 0)), Utf16ToUtf8(ArgWString(c, 1)));
}

std::uint32_t Fclose(ApiCall& c) {
  const std::uint32_t fp = c.Arg(0);
  if (FileOf(c, fp) == nullptr) return 0;
  c.p.files.erase(fp);
  c.p.HeapFree(fp);
  return 0;
}

std::uint32_t Fread(ApiCall& c) {
  const std::uint32_t buffer = c.Arg(0), size = c.Arg(1), count = c.Arg(2);
  OpenFile* f = FileOf(c, c.Arg(3));
  if (size == 0 || count == 0) return 0;
  if (f == nullptr) return 0;  // stdin is empty
  const std::uint64_t want = std::uint64_t{size} * count;
  std::vector<std::uint8_t> got;
  while (got.size() < want) {
    const int b = GetByte(*f);
    if (b == kEof) break;
    got.push_back(static_cast<std::uint8_t>(b));
  }
  WriteBytes(c, buffer, got);
  return static_cast<std::uint32_t>(got.size() / size);
}

std::uint32_t Fgetc(ApiCall& c) {
  OpenFile* f = FileOf(c, c.Arg(0));
  return Signed(f == nullptr ? kEof : GetByte(*f));
}

std::uint32_t Fgets(ApiCall& c) {
  const std::uint32_t buffer = c.Arg(0);
  const auto n = static_cast<std::int32_t>(c.Arg(1));
  OpenFile* f = FileOf(c, c.Arg(2));
  if (f == nullptr || n <= 0) return 0;
  std::string line;
  while (static_cast<std::int32_t>(line.size()) < n - 1) {
    const int b = GetByte(*f);
    if (b == kEof) break;
    line.push_back(static_cast<char>(b));
    if (b == '\n') break;
  }
  if (line.empty()) return 0;
  WriteCString(c, buffer, line);
  return buffer;
}

std::uint32_t Ungetc(ApiCall& c) {
  const auto ch = static_cast<std::int32_t>(c.Arg(0));
  OpenFile* f = FileOf(c, c.Arg(1));
  if (f == nullptr || ch == kEof || f->ungot >= 0) return Signed(kEof);
  f->ungot = ch & 0xFF;
  f->eof = false;
  return static_cast<std::uint32_t>(ch & 0xFF);
}

std::uint32_t Feof(ApiCall& c) {
  OpenFile* f = FileOf(c, c.Arg(0));
  return f != nullptr && f->eof ? 0x10 : 0;  // msvcrt's _IOEOF
}

std::uint32_t Ferror(ApiCall& c) {
  OpenFile* f = FileOf(c, c.Arg(0));
  return f != nullptr && f->error ? 0x20 : 0;  // _IOERR
}

std::uint32_t Clearerr(ApiCall& c) {
  if (OpenFile* f = FileOf(c, c.Arg(0))) f->eof = f->error = false;
  return 0;
}

std::uint32_t Fseek(ApiCall& c) {
  OpenFile* f = FileOf(c, c.Arg(0));
  if (f == nullptr) return Signed(-1);
  const auto offset = static_cast<std::int32_t>(c.Arg(1));
  std::int64_t origin = 0;
  switch (c.Arg(2)) {
    case 0:
      origin = 0;
      break;
    case 1:
      origin = static_cast<std::int64_t>(f->pos) - (f->ungot >= 0 ? 1 : 0);
      break;
    case 2:
      origin = static_cast<std::int64_t>(f->data.size());
      break;
    default:
      SetErrno(c.p, kEinval);
      return Signed(-1);
  }
  const std::int64_t target = origin + offset;
  if (target < 0) {
    SetErrno(c.p, kEinval);
    return Signed(-1);
  }
  f->pos = static_cast<std::size_t>(target);
  f->ungot = -1;
  f->eof = false;
  return 0;
}

std::uint32_t Ftell(ApiCall& c) {
  OpenFile* f = FileOf(c, c.Arg(0));
  if (f == nullptr) return Signed(-1);
  return static_cast<std::uint32_t>(f->pos - (f->ungot >= 0 ? 1 : 0));
}

std::uint32_t Rewind(ApiCall& c) {
  if (OpenFile* f = FileOf(c, c.Arg(0))) {
    f->pos = 0;
    f->ungot = -1;
    f->eof = f->error = false;
  }
  return 0;
}

std::uint32_t Fileno(ApiCall& c) {
  const std::uint32_t fp = c.Arg(0);
  if (IsStdStream(c.p, fp)) return (fp - c.p.iob) / kFileStructSize;
  return static_cast<std::uint32_t>(FileOf(c, fp)->fd);
}

// Output goes to the console text for stdout and stderr; the emulated files
// are read-only.
bool Output(ApiCall& c, std::uint32_t fp, std::string_view text) {
  if (IsStdStream(c.p, fp) && fp != c.p.iob) {
    c.p.console.append(text);
    return true;
  }
  if (OpenFile* f = FileOf(c, fp)) f->error = true;
  return false;
}

std::uint32_t Fwrite(ApiCall& c) {
  const std::uint32_t size = c.Arg(1), count = c.Arg(2);
  if (size == 0 || count == 0) return 0;
  const std::vector<std::uint8_t> bytes = c.p.Read(c.Arg(0), size * count);
  return Output(c, c.Arg(3), {reinterpret_cast<const char*>(bytes.data()), bytes.size()}) ? count
                                                                                          : 0;
}

std::uint32_t Fputs(ApiCall& c) { return Output(c, c.Arg(1), ArgString(c, 0)) ? 0 : Signed(kEof); }

std::uint32_t Fputc(ApiCall& c) {
  const char ch = static_cast<char>(c.Arg(0));
  return Output(c, c.Arg(1), {&ch, 1}) ? (c.Arg(0) & 0xFF) : Signed(kEof);
}

std::uint32_t Puts(ApiCall& c) {
  c.p.console += ArgString(c, 0) + "\n";
  return 0;
}

std::uint32_t Putchar(ApiCall& c) {
  c.p.console.push_back(static_cast<char>(c.Arg(0)));
  return c.Arg(0) & 0xFF;
}

std::uint32_t Printf(ApiCall& c) {
  const std::string s = FormatNarrow(c.p, c.Arg(0), {c.p, c.esp + 8});
  c.p.console += s;
  return static_cast<std::uint32_t>(s.size());
}

std::uint32_t Vprintf(ApiCall& c) {
  const std::string s = FormatNarrow(c.p, c.Arg(0), {c.p, c.Arg(1)});
  c.p.console += s;
  return static_cast<std::uint32_t>(s.size());
}

std::uint32_t Fprintf(ApiCall& c) {
  const std::string s = FormatNarrow(c.p, c.Arg(1), {c.p, c.esp + 12});
  return Output(c, c.Arg(0), s) ? static_cast<std::uint32_t>(s.size()) : Signed(-1);
}

std::uint32_t Vfprintf(ApiCall& c) {
  const std::string s = FormatNarrow(c.p, c.Arg(1), {c.p, c.Arg(2)});
  return Output(c, c.Arg(0), s) ? static_cast<std::uint32_t>(s.size()) : Signed(-1);
}

std::uint32_t Fwprintf(ApiCall& c) {
  const std::string s = Utf16ToUtf8(FormatWide(c.p, c.Arg(1), {c.p, c.esp + 12}));
  return Output(c, c.Arg(0), s) ? static_cast<std::uint32_t>(s.size()) : Signed(-1);
}

std::uint32_t Wprintf(ApiCall& c) {
  const std::u16string s = FormatWide(c.p, c.Arg(0), {c.p, c.esp + 8});
  c.p.console += Utf16ToUtf8(s);
  return static_cast<std::uint32_t>(s.size());
}

std::uint32_t Sprintf(ApiCall& c) {
  const std::string s = FormatNarrow(c.p, c.Arg(1), {c.p, c.esp + 12});
  WriteCString(c, c.Arg(0), s);
  return static_cast<std::uint32_t>(s.size());
}

std::uint32_t Vsprintf(ApiCall& c) {
  const std::string s = FormatNarrow(c.p, c.Arg(1), {c.p, c.Arg(2)});
  WriteCString(c, c.Arg(0), s);
  return static_cast<std::uint32_t>(s.size());
}

// _snprintf: at most count bytes; the terminator only when it fits, -1 when
// the text did not.
std::uint32_t CountedNarrow(ApiCall& c, const std::string& s, bool c99) {
  const std::uint32_t buffer = c.Arg(0), count = c.Arg(1);
  if (c99) {  // C99 snprintf: always terminated, returns the full length
    if (count != 0) WriteCStringCapped(c, buffer, s, count);
    return static_cast<std::uint32_t>(s.size());
  }
  if (s.size() < count) {
    WriteCString(c, buffer, s);
    return static_cast<std::uint32_t>(s.size());
  }
  WriteBytes(c, buffer, {reinterpret_cast<const std::uint8_t*>(s.data()), count});
  return s.size() == count ? count : Signed(-1);
}

std::uint32_t Snprintf(ApiCall& c) {
  return CountedNarrow(c, FormatNarrow(c.p, c.Arg(2), {c.p, c.esp + 16}), false);
}
std::uint32_t Vsnprintf(ApiCall& c) {
  return CountedNarrow(c, FormatNarrow(c.p, c.Arg(2), {c.p, c.Arg(3)}), false);
}
std::uint32_t SnprintfC99(ApiCall& c) {
  return CountedNarrow(c, FormatNarrow(c.p, c.Arg(2), {c.p, c.esp + 16}), true);
}
std::uint32_t VsnprintfC99(ApiCall& c) {
  return CountedNarrow(c, FormatNarrow(c.p, c.Arg(2), {c.p, c.Arg(3)}), true);
}
std::uint32_t Scprintf(ApiCall& c) {
  return static_cast<std::uint32_t>(FormatNarrow(c.p, c.Arg(0), {c.p, c.esp + 8}).size());
}
std::uint32_t Vscprintf(ApiCall& c) {
  return static_cast<std::uint32_t>(FormatNarrow(c.p, c.Arg(0), {c.p, c.Arg(1)}).size());
}

std::uint32_t CountedWide(ApiCall& c, const std::u16string& s) {
  const std::uint32_t buffer = c.Arg(0), count = c.Arg(1);
  if (s.size() < count) {
    WriteWString(c, buffer, s);
    return static_cast<std::uint32_t>(s.size());
  }
  WriteWString(c, buffer, std::u16string_view(s).substr(0, count), false);
  return s.size() == count ? count : Signed(-1);
}

std::uint32_t Snwprintf(ApiCall& c) {
  return CountedWide(c, FormatWide(c.p, c.Arg(2), {c.p, c.esp + 16}));
}
std::uint32_t Vsnwprintf(ApiCall& c) {
  return CountedWide(c, FormatWide(c.p, c.Arg(2), {c.p, c.Arg(3)}));
}

// msvcrt's swprintf has no count: (buffer, format, ...).
std::uint32_t Swprintf(ApiCall& c) {
  const std::u16string s = FormatWide(c.p, c.Arg(1), {c.p, c.esp + 12});
  WriteWString(c, c.Arg(0), s);
  return static_cast<std::uint32_t>(s.size());
}
std::uint32_t Vswprintf(ApiCall& c) {
  const std::u16string s = FormatWide(c.p, c.Arg(1), {c.p, c.Arg(2)});
  WriteWString(c, c.Arg(0), s);
  return static_cast<std::uint32_t>(s.size());
}

// sscanf: %d %i %u %x %o %c %s %[...] %n with widths, h/l/ll sizes and *.
std::uint32_t ScanImpl(ApiCall& c, const std::string& input, const std::string& fmt, VarArgs args) {
  std::size_t in = 0;
  int assigned = 0;
  bool any_conversion = false;
  auto skip_space = [&] {
    while (in < input.size() && (CtypeOf(static_cast<unsigned char>(input[in])) & kSpace)) ++in;
  };
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    const char f = fmt[i];
    if (CtypeOf(static_cast<unsigned char>(f)) & kSpace) {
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
    int size = 0;
    while (i < fmt.size() && (fmt[i] == 'h' || fmt[i] == 'l' || fmt[i] == 'L')) {
      size = fmt[i] == 'h' ? (size == -1 ? -2 : -1) : (size == 1 ? 2 : 1);
      if (fmt[i] == 'L') size = 2;
      ++i;
    }
    if (i >= fmt.size()) break;
    const char conv = fmt[i];
    if (conv == 'n') {
      if (!suppress) WriteU32(c, args.Next32(), static_cast<std::uint32_t>(in));
      continue;
    }
    if (conv != 'c' && conv != '[') skip_space();
    if (in >= input.size()) {
      if (!any_conversion) return Signed(-1);
      break;
    }
    const std::size_t limit = width == 0 ? std::string::npos : width;
    if (conv == 'c') {
      const std::size_t n = width == 0 ? 1 : width;
      if (input.size() - in < n) break;
      if (!suppress) {
        WriteBytes(c, args.Next32(), {reinterpret_cast<const std::uint8_t*>(input.data() + in), n});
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
        const bool member = conv == 's' ? !(CtypeOf(static_cast<unsigned char>(ch)) & kSpace)
                                        : ((set.find(ch) != std::string::npos) != negate);
        if (!member) break;
        word.push_back(ch);
        ++in;
      }
      if (word.empty()) break;
      if (!suppress) {
        WriteCString(c, args.Next32(), word);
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
    if (size == 2) {
      const auto u = static_cast<std::uint64_t>(v);
      const std::uint32_t parts[2] = {static_cast<std::uint32_t>(u),
                                      static_cast<std::uint32_t>(u >> 32)};
      WriteBytes(c, target, {reinterpret_cast<const std::uint8_t*>(parts), 8});
    } else if (size == -1) {
      c.p.GuestWriteU16(target, static_cast<std::uint16_t>(v), c);
    } else if (size == -2) {
      const auto b = static_cast<std::uint8_t>(v);
      WriteBytes(c, target, {&b, 1});
    } else {
      WriteU32(c, target, static_cast<std::uint32_t>(v));
    }
    ++assigned;
  }
  return static_cast<std::uint32_t>(assigned);
}

std::uint32_t Sscanf(ApiCall& c) {
  return ScanImpl(c, ArgString(c, 0), ArgString(c, 1), {c.p, c.esp + 12});
}

// Low-level I/O: only the console descriptors and the descriptors of open
// FILEs.
std::uint32_t Write(ApiCall& c) {
  const auto fd = static_cast<std::int32_t>(c.Arg(0));
  if (fd != 1 && fd != 2) {
    SetErrno(c.p, kEbadf);
    return Signed(-1);
  }
  const auto bytes = c.p.Read(c.Arg(1), c.Arg(2));
  c.p.console.append(bytes.begin(), bytes.end());
  return c.Arg(2);
}

OpenFile* FileByFd(Process::Impl& p, std::int32_t fd) {
  for (auto& [fp, f] : p.files)
    if (f.fd == fd) return &f;
  return nullptr;
}

std::uint32_t ReadFd(ApiCall& c) {
  OpenFile* f = FileByFd(c.p, static_cast<std::int32_t>(c.Arg(0)));
  if (f == nullptr) {
    SetErrno(c.p, kEbadf);
    return Signed(-1);
  }
  std::vector<std::uint8_t> got;
  while (got.size() < c.Arg(2)) {
    const int b = GetByte(*f);
    if (b == kEof) break;
    got.push_back(static_cast<std::uint8_t>(b));
  }
  WriteBytes(c, c.Arg(1), got);
  return static_cast<std::uint32_t>(got.size());
}

std::uint32_t CloseFd(ApiCall& c) {
  SetErrno(c.p, kEbadf);
  return Signed(-1);
}

// ---- Process control -----------------------------------------------------

std::uint32_t Abort(ApiCall& c) { return Fault(c, "abort() called"); }
std::uint32_t AmsgExit(ApiCall& c) {
  return Fault(c, "the run-time gave up with message " + std::to_string(c.Arg(0)));
}
std::uint32_t Exit(ApiCall& c) {
  return Fault(
      c, "the process exits with code " + std::to_string(static_cast<std::int32_t>(c.Arg(0))));
}
std::uint32_t Raise(ApiCall& c) { return Fault(c, "raise(" + std::to_string(c.Arg(0)) + ")"); }
std::uint32_t Assert(ApiCall& c) {
  return Fault(c, "assertion failed: " + ArgString(c, 0) + " (" + ArgString(c, 1) + ":" +
                      std::to_string(c.Arg(2)) + ")");
}
std::uint32_t Wassert(ApiCall& c) {
  return Fault(c, "assertion failed: " + Utf16ToUtf8(ArgWString(c, 0)) + " (" +
                      Utf16ToUtf8(ArgWString(c, 1)) + ":" + std::to_string(c.Arg(2)) + ")");
}
std::uint32_t Terminate(ApiCall& c) { return Fault(c, "terminate() called"); }
std::uint32_t Purecall(ApiCall& c) { return Fault(c, "pure virtual function called"); }
std::uint32_t CxxThrow(ApiCall& c) { return Fault(c, "an MSVC C++ exception was thrown"); }

std::uint32_t Nothing(ApiCall&) { return 0; }
std::uint32_t ErrnoAddress(ApiCall& c) { return c.p.errno_addr; }

std::uint32_t Strerror(ApiCall& c) {
  static constexpr const char* kTexts[] = {
      "No error",        "Operation not permitted",   "No such file or directory",
      "No such process", "Interrupted function call", "Input/output error"};
  const std::uint32_t n = c.Arg(0);
  const std::string text = n < std::size(kTexts) ? kTexts[n] : "Unknown error";
  static constexpr std::uint32_t kBufferSize = 128;
  std::uint32_t& buffer = c.p.data_objects["msvcrt.dll!<strerror>"];
  if (buffer == 0) buffer = c.p.DataAlloc(kBufferSize);
  c.p.Poke(buffer, std::vector<std::uint8_t>(text.begin(), text.end()));
  c.p.Poke(buffer + static_cast<std::uint32_t>(text.size()), std::vector<std::uint8_t>{0});
  return buffer;
}

std::uint32_t StaticString(Process::Impl& p, const std::string& key, std::string_view text) {
  std::uint32_t& at = p.data_objects[key];
  if (at == 0) {
    at = p.DataAlloc(static_cast<std::uint32_t>(text.size() + 1));
    p.Poke(at, std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  return at;
}

std::uint32_t Setlocale(ApiCall& c) {
  // Only the "C" locale exists; asking for it (or querying) succeeds.
  if (c.Arg(1) != 0) {
    const std::string asked = ArgString(c, 1);
    if (!asked.empty() && asked != "C") return 0;
  }
  return StaticString(c.p, "msvcrt.dll!<C>", "C");
}

std::uint32_t Localeconv(ApiCall& c) {
  std::uint32_t& at = c.p.data_objects["msvcrt.dll!<lconv>"];
  if (at == 0) {
    const std::uint32_t dot = StaticString(c.p, "msvcrt.dll!<.>", ".");
    const std::uint32_t empty = StaticString(c.p, "msvcrt.dll!<>", "");
    at = c.p.DataAlloc(48);
    c.p.PokeU32(at, dot);
    for (std::uint32_t i = 1; i < 10; ++i) c.p.PokeU32(at + 4 * i, empty);
    c.p.Poke(at + 40, std::vector<std::uint8_t>(8, 127));  // CHAR_MAX: not available
  }
  return at;
}

std::uint32_t Time(ApiCall& c) {
  constexpr std::uint32_t kNow = 1704067200;  // 2024-01-01 00:00:00 UTC, fixed
  if (c.Arg(0) != 0) WriteU32(c, c.Arg(0), kNow);
  return kNow;
}

std::uint32_t Time64(ApiCall& c) {
  constexpr std::uint32_t kNow = 1704067200;
  if (c.Arg(0) != 0) {
    const std::uint32_t v[2] = {kNow, 0};
    WriteBytes(c, c.Arg(0), {reinterpret_cast<const std::uint8_t*>(v), 8});
  }
  c.set_edx = true;
  c.edx = 0;
  return kNow;
}

std::uint32_t Controlfp(ApiCall&) { return 0x0009001F; }

template <const char* kName>
std::uint32_t DataPointer(ApiCall& c) {
  return c.p.DataObject("msvcrt.dll", kName);
}

constexpr char kFmode[] = "_fmode";
constexpr char kCommode[] = "_commode";
constexpr char kMbCurMax[] = "__mb_cur_max";
constexpr char kIob[] = "_iob";
constexpr char kEnviron[] = "_environ";
constexpr char kWenviron[] = "_wenviron";
constexpr char kAcmdln[] = "_acmdln";
constexpr char kWcmdln[] = "_wcmdln";
constexpr char kArgc[] = "__argc";
constexpr char kArgv[] = "__argv";
constexpr char kWargv[] = "__wargv";
constexpr char kPctype[] = "_pctype";
constexpr char kPwctype[] = "_pwctype";
constexpr char kLcCodepage[] = "__lc_codepage";

template <const char* kName>
std::uint32_t DataValue(ApiCall& c) {
  return c.p.ReadU32(c.p.DataObject("msvcrt.dll", kName));
}

std::uint32_t AcrtIobFunc(ApiCall& c) { return c.p.iob + kFileStructSize * c.Arg(0); }

std::uint32_t Getmainargs(ApiCall& c) {
  WriteU32(c, c.Arg(0), DataValue<kArgc>(c));
  WriteU32(c, c.Arg(1), DataValue<kArgv>(c));
  WriteU32(c, c.Arg(2), DataValue<kEnviron>(c));
  return 0;
}

std::uint32_t Wgetmainargs(ApiCall& c) {
  WriteU32(c, c.Arg(0), DataValue<kArgc>(c));
  WriteU32(c, c.Arg(1), DataValue<kWargv>(c));
  WriteU32(c, c.Arg(2), DataValue<kWenviron>(c));
  return 0;
}

std::uint32_t Getcwd(ApiCall& c) {
  const std::string cwd = c.p.WindowsCwd();
  if (c.Arg(0) == 0) Fault(c, "_getcwd with a NULL buffer");
  if (cwd.size() + 1 > c.Arg(1)) {
    SetErrno(c.p, 34);
    return 0;
  }
  WriteCString(c, c.Arg(0), cwd);
  return c.Arg(0);
}

constexpr ApiDef kApis[] = {
    // Heap.
    {"msvcrt.dll", "malloc", kCdecl, Malloc},
    {"msvcrt.dll", "calloc", kCdecl, Calloc},
    {"msvcrt.dll", "realloc", kCdecl, Realloc},
    {"msvcrt.dll", "free", kCdecl, Free},
    {"msvcrt.dll", "_msize", kCdecl, Msize},
    {"msvcrt.dll", "_aligned_malloc", kCdecl, AlignedMalloc},
    {"msvcrt.dll", "_aligned_free", kCdecl, AlignedFree},
    // Memory and strings.
    {"msvcrt.dll", "memcpy", kCdecl, Memcpy},
    {"msvcrt.dll", "memmove", kCdecl, Memcpy},
    {"msvcrt.dll", "memset", kCdecl, Memset},
    {"msvcrt.dll", "memcmp", kCdecl, Memcmp},
    {"msvcrt.dll", "memchr", kCdecl, Memchr},
    {"msvcrt.dll", "strlen", kCdecl, Strlen},
    {"msvcrt.dll", "strnlen", kCdecl, Strnlen},
    {"msvcrt.dll", "strcmp", kCdecl, Strcmp},
    {"msvcrt.dll", "strncmp", kCdecl, Strncmp},
    {"msvcrt.dll", "_stricmp", kCdecl, Stricmp},
    {"msvcrt.dll", "_strcmpi", kCdecl, Stricmp},
    {"msvcrt.dll", "stricmp", kCdecl, Stricmp},
    {"msvcrt.dll", "_strnicmp", kCdecl, Strnicmp},
    {"msvcrt.dll", "strcpy", kCdecl, Strcpy},
    {"msvcrt.dll", "strncpy", kCdecl, Strncpy},
    {"msvcrt.dll", "strcat", kCdecl, Strcat},
    {"msvcrt.dll", "strncat", kCdecl, Strncat},
    {"msvcrt.dll", "strchr", kCdecl, Strchr},
    {"msvcrt.dll", "strrchr", kCdecl, Strrchr},
    {"msvcrt.dll", "strstr", kCdecl, Strstr},
    {"msvcrt.dll", "strspn", kCdecl, Strspn},
    {"msvcrt.dll", "strcspn", kCdecl, Strcspn},
    {"msvcrt.dll", "strpbrk", kCdecl, Strpbrk},
    {"msvcrt.dll", "_strdup", kCdecl, Strdup},
    {"msvcrt.dll", "strdup", kCdecl, Strdup},
    {"msvcrt.dll", "_strlwr", kCdecl, Strlwr},
    {"msvcrt.dll", "_strupr", kCdecl, Strupr},
    {"msvcrt.dll", "wcslen", kCdecl, Wcslen},
    {"msvcrt.dll", "wcsnlen", kCdecl, Wcsnlen},
    {"msvcrt.dll", "wcscmp", kCdecl, Wcscmp},
    {"msvcrt.dll", "wcsncmp", kCdecl, Wcsncmp},
    {"msvcrt.dll", "_wcsicmp", kCdecl, Wcsicmp},
    {"msvcrt.dll", "_wcsnicmp", kCdecl, Wcsnicmp},
    {"msvcrt.dll", "wcscpy", kCdecl, Wcscpy},
    {"msvcrt.dll", "wcsncpy", kCdecl, Wcsncpy},
    {"msvcrt.dll", "wcscat", kCdecl, Wcscat},
    {"msvcrt.dll", "wcschr", kCdecl, Wcschr},
    {"msvcrt.dll", "wcsrchr", kCdecl, Wcsrchr},
    {"msvcrt.dll", "wcsstr", kCdecl, Wcsstr},
    {"msvcrt.dll", "_wcsdup", kCdecl, Wcsdup},
    // Numbers.
    {"msvcrt.dll", "atoi", kCdecl, Atoi},
    {"msvcrt.dll", "atol", kCdecl, Atoi},
    {"msvcrt.dll", "_atoi64", kCdecl, Atoi64},
    {"msvcrt.dll", "_wtoi", kCdecl, Wtoi},
    {"msvcrt.dll", "_wtol", kCdecl, Wtoi},
    {"msvcrt.dll", "strtol", kCdecl, Strtol},
    {"msvcrt.dll", "strtoul", kCdecl, Strtoul},
    {"msvcrt.dll", "_strtoi64", kCdecl, Strtoi64},
    {"msvcrt.dll", "_strtoui64", kCdecl, Strtoui64},
    {"msvcrt.dll", "wcstol", kCdecl, Wcstol},
    {"msvcrt.dll", "wcstoul", kCdecl, Wcstoul},
    {"msvcrt.dll", "abs", kCdecl, Abs},
    {"msvcrt.dll", "labs", kCdecl, Abs},
    {"msvcrt.dll", "rand", kCdecl, Rand},
    {"msvcrt.dll", "srand", kCdecl, Srand},
    // ctype (the "C" locale).
    {"msvcrt.dll", "isalpha", kCdecl, IsClass<kAlpha>},
    {"msvcrt.dll", "isupper", kCdecl, IsClass<kUpper>},
    {"msvcrt.dll", "islower", kCdecl, IsClass<kLower>},
    {"msvcrt.dll", "isdigit", kCdecl, IsClass<kDigit>},
    {"msvcrt.dll", "isxdigit", kCdecl, IsClass<kHexDigit>},
    {"msvcrt.dll", "isspace", kCdecl, IsClass<kSpace>},
    {"msvcrt.dll", "ispunct", kCdecl, IsClass<kPunct>},
    {"msvcrt.dll", "isalnum", kCdecl, IsClass<kAlpha | kDigit>},
    {"msvcrt.dll", "isprint", kCdecl, IsClass<kAlpha | kDigit | kPunct | kBlank>},
    {"msvcrt.dll", "isgraph", kCdecl, IsClass<kAlpha | kDigit | kPunct>},
    {"msvcrt.dll", "iscntrl", kCdecl, IsClass<kControl>},
    {"msvcrt.dll", "_isctype", kCdecl, Isctype},
    {"msvcrt.dll", "tolower", kCdecl, Tolower},
    {"msvcrt.dll", "toupper", kCdecl, Toupper},
    {"msvcrt.dll", "_tolower", kCdecl, Tolower},
    {"msvcrt.dll", "_toupper", kCdecl, Toupper},
    {"msvcrt.dll", "towlower", kCdecl, Tolower},
    {"msvcrt.dll", "towupper", kCdecl, Toupper},
    {"msvcrt.dll", "iswctype", kCdecl, Iswctype},
    {"msvcrt.dll", "iswalpha", kCdecl, IsClass<kAlpha>},
    {"msvcrt.dll", "iswdigit", kCdecl, IsClass<kDigit>},
    {"msvcrt.dll", "iswspace", kCdecl, IsClass<kSpace>},
    {"msvcrt.dll", "iswupper", kCdecl, IsClass<kUpper>},
    {"msvcrt.dll", "iswlower", kCdecl, IsClass<kLower>},
    {"msvcrt.dll", "iswalnum", kCdecl, IsClass<kAlpha | kDigit>},
    // Conversions.
    {"msvcrt.dll", "mbstowcs", kCdecl, Mbstowcs},
    {"msvcrt.dll", "wcstombs", kCdecl, Wcstombs},
    {"msvcrt.dll", "mbtowc", kCdecl, Mbtowc},
    {"msvcrt.dll", "wctomb", kCdecl, Wctomb},
    // Files and output.
    {"msvcrt.dll", "fopen", kCdecl, Fopen},
    {"msvcrt.dll", "_wfopen", kCdecl, Wfopen},
    {"msvcrt.dll", "fclose", kCdecl, Fclose},
    {"msvcrt.dll", "fread", kCdecl, Fread},
    {"msvcrt.dll", "fgetc", kCdecl, Fgetc},
    {"msvcrt.dll", "getc", kCdecl, Fgetc},
    {"msvcrt.dll", "_fgetc_nolock", kCdecl, Fgetc},
    {"msvcrt.dll", "fgets", kCdecl, Fgets},
    {"msvcrt.dll", "ungetc", kCdecl, Ungetc},
    {"msvcrt.dll", "feof", kCdecl, Feof},
    {"msvcrt.dll", "ferror", kCdecl, Ferror},
    {"msvcrt.dll", "clearerr", kCdecl, Clearerr},
    {"msvcrt.dll", "fseek", kCdecl, Fseek},
    {"msvcrt.dll", "ftell", kCdecl, Ftell},
    {"msvcrt.dll", "rewind", kCdecl, Rewind},
    {"msvcrt.dll", "_fileno", kCdecl, Fileno},
    {"msvcrt.dll", "fflush", kCdecl, Nothing},
    {"msvcrt.dll", "setvbuf", kCdecl, Nothing},
    {"msvcrt.dll", "setbuf", kCdecl, Nothing},
    {"msvcrt.dll", "fwrite", kCdecl, Fwrite},
    {"msvcrt.dll", "fputs", kCdecl, Fputs},
    {"msvcrt.dll", "fputc", kCdecl, Fputc},
    {"msvcrt.dll", "putc", kCdecl, Fputc},
    {"msvcrt.dll", "puts", kCdecl, Puts},
    {"msvcrt.dll", "putchar", kCdecl, Putchar},
    {"msvcrt.dll", "printf", kCdecl, Printf},
    {"msvcrt.dll", "vprintf", kCdecl, Vprintf},
    {"msvcrt.dll", "fprintf", kCdecl, Fprintf},
    {"msvcrt.dll", "vfprintf", kCdecl, Vfprintf},
    {"msvcrt.dll", "fwprintf", kCdecl, Fwprintf},
    {"msvcrt.dll", "wprintf", kCdecl, Wprintf},
    {"msvcrt.dll", "sprintf", kCdecl, Sprintf},
    {"msvcrt.dll", "vsprintf", kCdecl, Vsprintf},
    {"msvcrt.dll", "_snprintf", kCdecl, Snprintf},
    {"msvcrt.dll", "_vsnprintf", kCdecl, Vsnprintf},
    {"msvcrt.dll", "snprintf", kCdecl, SnprintfC99},
    {"msvcrt.dll", "vsnprintf", kCdecl, VsnprintfC99},
    {"msvcrt.dll", "_scprintf", kCdecl, Scprintf},
    {"msvcrt.dll", "_vscprintf", kCdecl, Vscprintf},
    {"msvcrt.dll", "_snwprintf", kCdecl, Snwprintf},
    {"msvcrt.dll", "_vsnwprintf", kCdecl, Vsnwprintf},
    {"msvcrt.dll", "swprintf", kCdecl, Swprintf},
    {"msvcrt.dll", "vswprintf", kCdecl, Vswprintf},
    {"msvcrt.dll", "sscanf", kCdecl, Sscanf},
    {"msvcrt.dll", "_write", kCdecl, Write},
    {"msvcrt.dll", "_read", kCdecl, ReadFd},
    {"msvcrt.dll", "_close", kCdecl, CloseFd},
    {"msvcrt.dll", "_isatty", kCdecl, Nothing},
    // Run-time plumbing.
    {"msvcrt.dll", "abort", kCdecl, Abort},
    {"msvcrt.dll", "_amsg_exit", kCdecl, AmsgExit},
    {"msvcrt.dll", "exit", kCdecl, Exit},
    {"msvcrt.dll", "_exit", kCdecl, Exit},
    {"msvcrt.dll", "raise", kCdecl, Raise},
    {"msvcrt.dll", "_assert", kCdecl, Assert},
    {"msvcrt.dll", "_wassert", kCdecl, Wassert},
    {"msvcrt.dll", "?terminate@@YAXXZ", kCdecl, Terminate},
    {"msvcrt.dll", "_purecall", kCdecl, Purecall},
    {"msvcrt.dll", "_CxxThrowException", kCdecl, CxxThrow},
    {"msvcrt.dll", "_cexit", kCdecl, Nothing},
    {"msvcrt.dll", "_c_exit", kCdecl, Nothing},
    {"msvcrt.dll", "_lock", kCdecl, Nothing},
    {"msvcrt.dll", "_unlock", kCdecl, Nothing},
    {"msvcrt.dll", "signal", kCdecl, Nothing},
    {"msvcrt.dll", "__set_app_type", kCdecl, Nothing},
    {"msvcrt.dll", "_set_app_type", kCdecl, Nothing},
    {"msvcrt.dll", "__setusermatherr", kCdecl, Nothing},
    {"msvcrt.dll", "_set_invalid_parameter_handler", kCdecl, Nothing},
    {"msvcrt.dll", "_fpreset", kCdecl, Nothing},
    {"msvcrt.dll", "_controlfp", kCdecl, Controlfp},
    {"msvcrt.dll", "_control87", kCdecl, Controlfp},
    {"msvcrt.dll", "_clearfp", kCdecl, Nothing},
    {"msvcrt.dll", "_statusfp", kCdecl, Nothing},
    {"msvcrt.dll", "_errno", kCdecl, ErrnoAddress},
    {"msvcrt.dll", "__doserrno", kCdecl, ErrnoAddress},
    {"msvcrt.dll", "strerror", kCdecl, Strerror},
    {"msvcrt.dll", "setlocale", kCdecl, Setlocale},
    {"msvcrt.dll", "localeconv", kCdecl, Localeconv},
    {"msvcrt.dll", "___lc_codepage_func", kCdecl, DataValue<kLcCodepage>},
    {"msvcrt.dll", "___mb_cur_max_func", kCdecl, DataValue<kMbCurMax>},
    {"msvcrt.dll", "__p___mb_cur_max", kCdecl, DataPointer<kMbCurMax>},
    {"msvcrt.dll", "__pctype_func", kCdecl, DataValue<kPctype>},
    {"msvcrt.dll", "__pwctype_func", kCdecl, DataValue<kPwctype>},
    {"msvcrt.dll", "__p__pctype", kCdecl, DataPointer<kPctype>},
    {"msvcrt.dll", "__p__fmode", kCdecl, DataPointer<kFmode>},
    {"msvcrt.dll", "__p__commode", kCdecl, DataPointer<kCommode>},
    {"msvcrt.dll", "__p__environ", kCdecl, DataPointer<kEnviron>},
    {"msvcrt.dll", "__p__wenviron", kCdecl, DataPointer<kWenviron>},
    {"msvcrt.dll", "__p__acmdln", kCdecl, DataPointer<kAcmdln>},
    {"msvcrt.dll", "__p__wcmdln", kCdecl, DataPointer<kWcmdln>},
    {"msvcrt.dll", "__p___argc", kCdecl, DataPointer<kArgc>},
    {"msvcrt.dll", "__p___argv", kCdecl, DataPointer<kArgv>},
    {"msvcrt.dll", "__p___wargv", kCdecl, DataPointer<kWargv>},
    {"msvcrt.dll", "__iob_func", kCdecl, DataPointer<kIob>},
    {"msvcrt.dll", "__p__iob", kCdecl, DataPointer<kIob>},
    {"msvcrt.dll", "__acrt_iob_func", kCdecl, AcrtIobFunc},
    {"msvcrt.dll", "__getmainargs", kCdecl, Getmainargs},
    {"msvcrt.dll", "__wgetmainargs", kCdecl, Wgetmainargs},
    {"msvcrt.dll", "getenv", kCdecl, Nothing},
    {"msvcrt.dll", "_getcwd", kCdecl, Getcwd},
    {"msvcrt.dll", "time", kCdecl, Time},
    {"msvcrt.dll", "_time32", kCdecl, Time},
    {"msvcrt.dll", "_time64", kCdecl, Time64},
    {"msvcrt.dll", "clock", kCdecl, Nothing},
};

// x86 code of the helpers that call back into emulated code.
// _initterm(begin, end): calls every non-NULL pointer in [begin, end).
constexpr std::uint8_t kInitterm[] = {
    0x56, 0x57, 0x8B, 0x74, 0x24, 0x0C, 0x8B, 0x7C, 0x24, 0x10,  // push esi/edi; load begin, end
    0x39, 0xFE, 0x73, 0x0D,                                      // loop: cmp esi, edi; jae done
    0x8B, 0x06, 0x85, 0xC0, 0x74, 0x02, 0xFF, 0xD0,              // mov eax,[esi]; call if non-0
    0x83, 0xC6, 0x04, 0xEB, 0xEF,                                // add esi, 4; jmp loop
    0x5F, 0x5E, 0xC3};                                           // done: pop edi/esi; ret
// _initterm_e(begin, end): the same, stopping at the first non-zero result.
constexpr std::uint8_t kIntermE[] = {0x56, 0x57, 0x8B, 0x74, 0x24, 0x0C, 0x8B, 0x7C, 0x24,
                                     0x10, 0x39, 0xFE, 0x73, 0x11, 0x8B, 0x06, 0x85, 0xC0,
                                     0x74, 0x06, 0xFF, 0xD0, 0x85, 0xC0, 0x75, 0x07, 0x83,
                                     0xC6, 0x04, 0xEB, 0xEB, 0x31, 0xC0, 0x5F, 0x5E, 0xC3};

}  // namespace

std::span<const ApiDef> MsvcrtApis() { return kApis; }

void PlaceHelpers(Process::Impl& p) {
  p.Poke(kHelperBase, kInitterm);
  p.helpers["msvcrt.dll!_initterm"] = kHelperBase;
  p.Poke(kHelperBase + 0x40, kIntermE);
  p.helpers["msvcrt.dll!_initterm_e"] = kHelperBase + 0x40;
}

std::optional<std::uint32_t> MsvcrtDataObject(Process::Impl& p, std::string_view name) {
  auto word = [&](std::uint32_t value) {
    const std::uint32_t at = p.DataAlloc(4);
    p.PokeU32(at, value);
    return at;
  };
  auto narrow = [&](std::string_view text) {
    const std::uint32_t at = p.DataAlloc(static_cast<std::uint32_t>(text.size() + 1));
    p.Poke(at, std::vector<std::uint8_t>(text.begin(), text.end()));
    return at;
  };
  auto wide = [&](std::string_view utf8) {
    const std::u16string w = Utf8ToUtf16(utf8);
    const std::uint32_t at = p.DataAlloc(static_cast<std::uint32_t>(2 * w.size() + 2));
    p.Poke(at, {reinterpret_cast<const std::uint8_t*>(w.data()), 2 * w.size()});
    return at;
  };
  const std::string command_line = "\"" + p.config.exe_path + "\"";
  if (name == "_iob") {
    if (p.iob == 0) {
      p.iob = p.DataAlloc(kIobCount * kFileStructSize);
      p.errno_addr = p.DataAlloc(4);
      const std::uint32_t flags[3] = {0x0001, 0x0002, 0x0002};  // _IOREAD, _IOWRT
      for (std::uint32_t i = 0; i < 3; ++i) {
        p.PokeU32(p.iob + i * kFileStructSize + 12, flags[i]);
        p.PokeU32(p.iob + i * kFileStructSize + 16, i);
      }
    }
    return p.iob;
  }
  if (name == "__mb_cur_max") return word(1);
  if (name == "_osver") return word(7601);
  if (name == "_winver") return word(0x0601);
  if (name == "_winmajor") return word(6);
  if (name == "_winminor") return word(1);
  if (name == "_fmode" || name == "_commode" || name == "__lc_codepage" ||
      name == "__lc_collate_cp")
    return word(0);
  if (name == "__argc") return word(1);
  if (name == "_acmdln") return word(narrow(command_line));
  if (name == "_wcmdln") return word(wide(command_line));
  if (name == "__argv") {
    const std::uint32_t array = p.DataAlloc(8);
    p.PokeU32(array, narrow(p.config.exe_path));
    return word(array);
  }
  if (name == "__wargv") {
    const std::uint32_t array = p.DataAlloc(8);
    p.PokeU32(array, wide(p.config.exe_path));
    return word(array);
  }
  if (name == "_environ" || name == "_wenviron") return word(p.DataAlloc(4));  // empty list
  if (name == "_ctype" || name == "_pctype" || name == "_pwctype") {
    // One table of 257 shorts, index 0 for EOF; _pctype points one entry in.
    std::uint32_t& table = p.data_objects["msvcrt.dll!<ctype>"];
    if (table == 0) {
      table = p.DataAlloc(2 * 257, 2);
      std::vector<std::uint8_t> bytes(2 * 257, 0);
      for (int ch = 0; ch < 256; ++ch) {
        const std::uint16_t f = CtypeOf(ch);
        bytes[2 * (ch + 1)] = static_cast<std::uint8_t>(f);
        bytes[2 * (ch + 1) + 1] = static_cast<std::uint8_t>(f >> 8);
      }
      p.Poke(table, bytes);
    }
    if (name == "_ctype") return table;
    return word(table + 2);
  }
  return std::nullopt;
}

}  // namespace hostsim
