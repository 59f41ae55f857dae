// A console program like datcheck.exe: it prints what it was given and what
// it sees of its process and console, echoes a file named on its command
// line, and ends the way its first argument says ("return N", "exit N",
// "ExitProcess N", or else returns 0). Built twice: with main (console.exe)
// and with wmain (wconsole.exe, -municode), which take their arguments from
// different parts of the C run-time.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// UTF-16 to UTF-8 through KERNEL32, as a program with wide paths prints them.
std::string Utf8(const wchar_t* text) {
  char buffer[1024];
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n - 1)) : std::string("?");
}

void AtExit() { std::fputs("atexit handler\n", stdout); }

struct Static {
  ~Static() { std::fputs("static destructor\n", stdout); }
} g_static;

// Prints the file's bytes, or why it did not open.
void Echo(std::FILE* f, const std::string& name) {
  if (f == nullptr) {
    std::fprintf(stderr, "cannot open %s: %s\n", name.c_str(), std::strerror(errno));
    return;
  }
  std::printf("%s:", name.c_str());
  for (int c; (c = std::getc(f)) != EOF;) std::putchar(c);
  std::fclose(f);
  std::puts("|");
}

int Finish(const std::string& how) {
  const std::size_t space = how.find(' ');
  if (space == std::string::npos) return 0;
  const std::string verb = how.substr(0, space);
  const int code = std::atoi(how.c_str() + space + 1);
  std::fflush(stdout);
  if (verb == "exit") std::exit(code);
  if (verb == "ExitProcess") ExitProcess(static_cast<UINT>(code));
  return code;
}

}  // namespace

#ifdef UNICODE_MAIN
int wmain(int argc, wchar_t** argv) {
  std::string first = argc > 1 ? Utf8(argv[1]) : "";
#else
int main(int argc, char** argv) {
  std::string first = argc > 1 ? argv[1] : "";
#endif
  std::atexit(AtExit);
  SetConsoleOutputCP(CP_UTF8);
  std::printf("argc %d\n", argc);
  for (int i = 0; i < argc; ++i)
#ifdef UNICODE_MAIN
    std::printf("argv[%d] %s\n", i, Utf8(argv[i]).c_str());
  std::printf("command line %s\n", Utf8(GetCommandLineW()).c_str());
#else
    std::printf("argv[%d] %s\n", i, argv[i]);
  std::printf("command line %s\n", GetCommandLineA());
#endif
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::printf("module %s\n", Utf8(path).c_str());
  DWORD processes[4];
  std::printf("console processes %lu, code page %u\n", GetConsoleProcessList(processes, 4),
              GetConsoleOutputCP());
  std::printf("stdin %s\n", std::getchar() == EOF ? "at end" : "has bytes");
  std::fprintf(stderr, "to stderr\n");
  // Raw bytes past the C run-time: no CR added.
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "raw\n", 4, &written, nullptr);
  if (argc > 2) {
#ifdef UNICODE_MAIN
    Echo(_wfopen(argv[2], L"rb"), Utf8(argv[2]));
#else
    Echo(std::fopen(argv[2], "rb"), argv[2]);
#endif
  }
  // Binary mode: no CR before LF from here on.
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
  std::printf("binary\n");
  return Finish(first);
}
