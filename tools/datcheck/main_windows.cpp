// Starts datcheck.exe, the Windows side of the command line. The arguments
// arrive as UTF-16 (wmain, from msvcrt's __wgetmainargs) and go on as UTF-8;
// output is UTF-8 on a console set to show it. Started from Explorer, by a
// double click or a file dropped on it, the program is the only process on
// its new console, which closes with it: then it waits for Enter.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "common/text.h"

namespace {

std::string Utf8(const wchar_t* text) {
  std::u16string units;
  for (; *text != L'\0'; ++text) units.push_back(static_cast<char16_t>(*text));
  return common::Utf16ToUtf8(units);
}

std::string FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? "" : Utf8(path.substr(0, slash).c_str());
}

std::string ProgramFolder() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) return "";
  path.resize(n);
  return FolderOf(path);
}

std::string CurrentFolder() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
  if (n == 0 || n >= path.size()) return "";
  path.resize(n);
  return Utf8(path.c_str());
}

bool ErrIsConsole() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool AloneOnConsole() {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  SetConsoleOutputCP(CP_UTF8);  // names and remarks are printed as UTF-8
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(Utf8(argv[i]));
  datcheck::Environment env;
  env.current_folder = CurrentFolder();
  env.program_folder = ProgramFolder();
  env.alone_on_console = AloneOnConsole();
  env.err_is_console = ErrIsConsole();
  env.wait_for_enter = [] {
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') {
    }
  };
  return datcheck::RunDatcheck(args, env, stdout, stderr);
}
