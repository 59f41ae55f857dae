// Starts datcheck.exe, the Windows side of the command line. The arguments
// arrive as UTF-16 (wmain, from msvcrt's __wgetmainargs) and go on as WTF-8
// (common::Utf16ToWtf8), so that a name with an unpaired surrogate reaches
// the wide file calls whole. Text for a console window goes to it as UTF-16
// through WriteConsoleW, whatever the console's code page, which datcheck
// never changes (the player's console stays as it was); redirected to a file
// or a pipe it is UTF-8. Started from Explorer, by a double click or a file
// dropped on it, the program is the only process on its new console, which
// closes with it: then it waits for Enter.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "datcheck/paths.h"
#include "datcheck/command_line.h"

namespace {

std::string Wtf8(const wchar_t* text) {
  std::u16string units;
  for (; *text != L'\0'; ++text) units.push_back(static_cast<char16_t>(*text));
  return common::Utf16ToWtf8(units);
}

std::string ProgramFolder() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) return "";
  path.resize(n);
  return std::string(datcheck::platform::FolderPart(Wtf8(path.c_str())));
}

std::string CurrentFolder() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
  if (n == 0 || n >= path.size()) return "";
  path.resize(n);
  return Wtf8(path.c_str());
}

bool AloneOnConsole() {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

// The console window a standard handle writes to, or nullptr when it goes
// elsewhere (a file, a pipe): only a console answers GetConsoleMode.
HANDLE ConsoleOf(DWORD standard_handle) {
  HANDLE handle = GetStdHandle(standard_handle);
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
    return nullptr;
  return handle;
}

// text (UTF-8) onto a console window in UTF-16, in pieces the console takes
// at once, never splitting a surrogate pair.
void WriteConsoleText(HANDLE console, std::string_view text) {
  const std::u16string units = common::Wtf8ToUtf16(text);
  constexpr std::size_t kPiece = 8192;
  for (std::size_t at = 0; at < units.size();) {
    std::size_t n = std::min(kPiece, units.size() - at);
    if (at + n < units.size() && units[at + n - 1] >= 0xD800 && units[at + n - 1] <= 0xDBFF) --n;
    DWORD written = 0;
    if (!WriteConsoleW(console, units.data() + at, static_cast<DWORD>(n), &written, nullptr) ||
        written == 0)
      return;
    at += written;
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(Wtf8(argv[i]));
  datcheck::Environment env;
  env.current_folder = CurrentFolder();
  env.program_folder = ProgramFolder();
  env.alone_on_console = AloneOnConsole();
  env.wait_for_enter = [] {
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') {
    }
  };
  HANDLE out_console = ConsoleOf(STD_OUTPUT_HANDLE);
  HANDLE err_console = ConsoleOf(STD_ERROR_HANDLE);
  env.err_is_console = err_console != nullptr;
  if (out_console != nullptr || err_console != nullptr) {
    env.write = [out_console, err_console](std::FILE* stream, std::string_view text) {
      HANDLE console = stream == stdout ? out_console : err_console;
      if (console == nullptr) {
        std::fwrite(text.data(), 1, text.size(), stream);
        return;
      }
      std::fflush(stream);
      WriteConsoleText(console, text);
    };
  }
  return datcheck::RunDatcheck(args, env, stdout, stderr);
}
