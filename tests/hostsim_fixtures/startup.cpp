// A DLL that starts up like a plug-in: a TLS callback, a static constructor
// that reads plugins\fixture.dat and shows it in a message box, DllMain, and
// a static destructor. Each step notes itself in order_log(). The exports
// exercise the emulated C run-time and KERNEL32.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

char g_order[128];
unsigned g_order_length = 0;

// Appends a letter and the notification (0-3) to the order log.
void Note(char what, unsigned reason) {
  if (g_order_length + 2 >= sizeof g_order) return;
  g_order[g_order_length++] = what;
  g_order[g_order_length++] = static_cast<char>('0' + reason);
}

void NTAPI TlsCallback(PVOID, DWORD reason, PVOID) { Note('T', reason); }

struct Startup {
  Startup() {
    Note('C', 1);
    char text[64] = "no settings";
    if (FILE* f = std::fopen("plugins\\fixture.dat", "rb")) {
      const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
      text[n] = '\0';
      std::fclose(f);
    }
    wchar_t wide[64];
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 64);
    MessageBoxW(nullptr, wide, L"hs_startup", MB_OK | MB_ICONINFORMATION);
  }
  ~Startup() { Note('D', 0); }
} startup;

}  // namespace

// The run-time's TLS directory lists the pointers between .CRT$XLA and
// .CRT$XLZ; this one runs after the run-time's own.
extern "C" __attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK hs_tls_callback =
    TlsCallback;

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  Note('M', reason);
  return TRUE;
}

extern "C" {

__declspec(dllexport) const char* order_log() { return g_order; }

// Reads a whole file with fopen/fread/fclose; -1 when it does not open.
__declspec(dllexport) int read_file(const char* path, const char* mode, unsigned char* out,
                                    int capacity) {
  FILE* f = std::fopen(path, mode);
  if (f == nullptr) return -1;
  const std::size_t n = std::fread(out, 1, static_cast<std::size_t>(capacity), f);
  std::fclose(f);
  return static_cast<int>(n);
}

// The same with fgetc; the count is negated when feof is not set at the end.
__declspec(dllexport) int read_file_by_char(const char* path, const char* mode, unsigned char* out,
                                            int capacity) {
  FILE* f = std::fopen(path, mode);
  if (f == nullptr) return -1;
  int n = 0;
  for (int c; n < capacity && (c = std::fgetc(f)) != EOF;) out[n++] = static_cast<unsigned char>(c);
  const bool at_end = std::feof(f) != 0;
  std::fclose(f);
  return at_end ? n : -n;
}

__declspec(dllexport) int show_message_a(HWND owner, const char* text, const char* caption,
                                         UINT style) {
  return MessageBoxA(owner, text, caption, style);
}

__declspec(dllexport) int show_message_w(HWND owner, const wchar_t* text, const wchar_t* caption,
                                         UINT style) {
  return MessageBoxW(owner, text, caption, style);
}

__declspec(dllexport) DWORD module_path(HMODULE module, wchar_t* buffer, DWORD size) {
  return GetModuleFileNameW(module, buffer, size);
}

__declspec(dllexport) DWORD last_error() { return GetLastError(); }

__declspec(dllexport) HMODULE own_handle() {
  HMODULE self = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&order_log), &self);
  return self;
}

// Beep is deliberately outside what the emulator implements.
__declspec(dllexport) int call_missing_import() { return Beep(440, 10) ? 1 : 0; }

// A C++ exception thrown and caught inside the DLL: value + 1.
__declspec(dllexport) int throw_and_catch(int value) {
  try {
    if (value != 0) throw std::runtime_error(std::to_string(value));
  } catch (const std::exception& e) {
    return std::atoi(e.what()) + 1;
  }
  return 0;
}

// Exercises new/delete, std::vector, std::string and malloc/realloc/free.
__declspec(dllexport) int heap_roundtrip(int n) {
  std::vector<int> numbers;
  for (int i = 0; i < n; ++i) numbers.push_back(i);
  std::string text;
  for (int i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
  int* block = new int[static_cast<std::size_t>(n)];
  for (int i = 0; i < n; ++i) block[i] = numbers[static_cast<std::size_t>(i)] * 2;
  char* raw = static_cast<char*>(std::malloc(4));
  std::memcpy(raw, "abc", 4);
  raw = static_cast<char*>(std::realloc(raw, 4096));
  const int tail = std::strcmp(raw, "abc") == 0 ? 1000 : 0;
  std::free(raw);
  int sum = 0;
  for (int i = 0; i < n; ++i) sum += block[i];
  delete[] block;
  return sum + static_cast<int>(text.size()) + tail;
}

// Pointers the loader must relocate: data, code and a string literal.
__declspec(dllexport) const void* const* relocated_pointers() {
  static const void* const table[] = {g_order, reinterpret_cast<const void*>(&order_log),
                                      "literal"};
  return table;
}

// UTF-16 texts returned as the host's name routines return them: from the
// DLL's own image (JSON's special characters, a character beyond the BMP and
// a lone surrogate), from the heap, and one longer than a reader should
// follow.
__declspec(dllexport) const wchar_t* text_in_image() {
  return L"Caf\u00E9 \"B\" \\ \U0001F600 \xD83D.";
}
__declspec(dllexport) const wchar_t* text_on_heap() {
  wchar_t* text = static_cast<wchar_t*>(std::malloc(5 * sizeof(wchar_t)));
  std::memcpy(text, L"heap", 5 * sizeof(wchar_t));
  return text;
}
__declspec(dllexport) const wchar_t* text_without_end() {
  static wchar_t units[0x2000];
  for (wchar_t& unit : units) unit = L'a';
  return units;
}

// thread_local goes through emutls, which uses TlsAlloc/TlsGetValue.
__declspec(dllexport) int thread_local_counter() {
  static thread_local int count = 0;
  return ++count;
}

}  // extern "C"
