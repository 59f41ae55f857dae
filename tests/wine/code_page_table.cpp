// code_page_table.exe CP...: how Windows' MultiByteToWideChar with
// MB_ERR_INVALID_CHARS reads every byte of each code page, and in a
// double-byte one every pair of bytes that starts above 0x7F (a lead byte or
// not). One line each:
// the code page, the bytes in hex, and the UTF-16 units in hex, or "-" when
// the call refuses them and then what it gives without the flag:
//   932 82A0 3042
//   1253 AA - F8F9
// An argument CP:HEX prints the line of those bytes alone ("1258:61EC").
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Line(UINT code_page, const char* bytes, int length) {
  WCHAR units[8];
  const int n = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes, length, units, 8);
  std::printf("%u ", code_page);
  for (int i = 0; i < length; ++i) std::printf("%02X", static_cast<unsigned char>(bytes[i]));
  if (n <= 0) std::printf(" -");
  const int m = n > 0 ? n : MultiByteToWideChar(code_page, 0, bytes, length, units, 8);
  for (int i = 0; i < m; ++i) std::printf(" %04X", units[i]);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  for (int a = 1; a < argc; ++a) {
    char* end = nullptr;
    const UINT code_page = static_cast<UINT>(std::strtoul(argv[a], &end, 10));
    if (*end == ':') {
      std::string bytes;
      for (const char* h = end + 1; h[0] != '\0' && h[1] != '\0'; h += 2)
        bytes.push_back(static_cast<char>(std::strtoul(std::string(h, 2).c_str(), nullptr, 16)));
      Line(code_page, bytes.data(), static_cast<int>(bytes.size()));
      continue;
    }
    CPINFO info;
    if (!GetCPInfo(code_page, &info)) {
      std::printf("%u unknown\n", code_page);
      continue;
    }
    for (int b = 0; b < 256; ++b) {
      const char one = static_cast<char>(b);
      Line(code_page, &one, 1);
    }
    if (info.MaxCharSize != 2) continue;
    for (int lead = 0x80; lead < 256; ++lead) {
      for (int trail = 0; trail < 256; ++trail) {
        const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        Line(code_page, pair, 2);
      }
    }
  }
  return 0;
}
