// What the DLL asks of Wine, recorded at the API's entry. A DLL patches the
// host while it loads, before LoadLibrary returns, so hooking its import
// table afterwards would be too late, and loading it without binding its
// imports would replace Wine's loader with ours. Instead the entries of
// VirtualProtect and MessageBoxA/W (the functions the plug-ins import for
// their visible effects) jump here before the DLL is loaded; these log the
// call and serve it with the function Wine's own implementation calls
// (VirtualProtectEx on the current process, MessageBoxExA/W with
// LANG_NEUTRAL), so the DLL still gets Wine's answers. Unlike a +virtual
// trace this sees the protection reported back and the caller's address.
#include <cstring>
#include <stdexcept>

#include "winehost.h"

namespace winehost {
namespace {

std::vector<ApiEvent> g_events;
std::vector<HostCall> g_host_calls;
HHOOK g_box_hook = nullptr;
std::string g_shown_caption, g_shown_text;

std::uint32_t Address(const void* p) { return reinterpret_cast<std::uint32_t>(p); }

std::string Utf8(const wchar_t* text) {
  if (text == nullptr) return "";
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

// MessageBoxA's text in the process's ANSI code page.
std::string AnsiToUtf8(const char* text) {
  if (text == nullptr) return "";
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring wide(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
  return Utf8(wide.c_str());
}

// A five-byte jump over the function's entry.
void Patch(const char* dll, const char* name, const void* replacement) {
  HMODULE module = GetModuleHandleA(dll);
  void* entry = module ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
  if (entry == nullptr) throw std::runtime_error(std::string("no ") + dll + "!" + name);
  std::uint8_t jump[5] = {0xE9};
  const std::uint32_t displacement = Address(replacement) - (Address(entry) + 5);
  std::memcpy(jump + 1, &displacement, 4);
  DWORD previous = 0;
  if (!RawProtect(entry, sizeof jump, PAGE_EXECUTE_READWRITE, &previous))
    throw std::runtime_error(std::string("cannot patch ") + name);
  std::memcpy(entry, jump, sizeof jump);
  RawProtect(entry, sizeof jump, previous, &previous);
  FlushInstructionCache(GetCurrentProcess(), entry, sizeof jump);
}

BOOL WINAPI LoggedVirtualProtect(void* address, SIZE_T length, DWORD protection, DWORD* previous) {
  ApiEvent e;
  e.kind = ApiEvent::kProtect;
  e.from = Address(__builtin_return_address(0));
  e.address = Address(address);
  e.length = static_cast<std::uint32_t>(length);
  e.protection = protection;
  const BOOL ok = VirtualProtectEx(GetCurrentProcess(), address, length, protection, previous);
  const DWORD error = GetLastError();
  e.ok = ok != FALSE;
  e.previous = ok ? *previous : 0;
  e.error = ok ? 0 : error;
  g_events.push_back(std::move(e));
  SetLastError(error);
  return ok;
}

// The box Wine shows: what it says, then OK pressed, as a user would. Read
// when its WM_INITDIALOG has returned: the box is activated (a CBT hook's
// HCBT_ACTIVATE) before its texts are set.
LRESULT CALLBACK AfterMessage(int code, WPARAM wparam, LPARAM lparam) {
  const auto* m = reinterpret_cast<const CWPRETSTRUCT*>(lparam);
  if (code == HC_ACTION && m->message == WM_INITDIALOG) {
    wchar_t text[2048];
    text[0] = 0;
    GetWindowTextW(m->hwnd, text, 2048);
    g_shown_caption = Utf8(text);
    text[0] = 0;
    GetDlgItemTextW(m->hwnd, 0xFFFF, text, 2048);  // the text's control in Wine's message box
    g_shown_text = Utf8(text);
    PostMessageW(m->hwnd, WM_COMMAND, IDOK, 0);
  }
  return CallNextHookEx(g_box_hook, code, wparam, lparam);
}

// Logged before the box is shown, so that it keeps its place among the
// protection changes; the answer is filled in afterwards.
std::size_t LogMessage(const char* api, HWND owner, std::string text, std::string caption,
                       UINT style, std::uint32_t from) {
  ApiEvent e;
  e.kind = ApiEvent::kMessage;
  e.from = from;
  e.api = api;
  e.owner = Address(owner);
  e.text = std::move(text);
  e.caption = std::move(caption);
  e.style = style;
  g_events.push_back(std::move(e));
  g_shown_caption.clear();
  g_shown_text.clear();
  return g_events.size() - 1;
}

int Answered(std::size_t index, int answer) {
  const DWORD error = GetLastError();
  ApiEvent& e = g_events[index];
  e.answer = answer;
  e.error = answer == 0 ? error : 0;
  e.shown_caption = g_shown_caption;
  e.shown_text = g_shown_text;
  SetLastError(error);
  return answer;
}

int WINAPI LoggedMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  const std::size_t i = LogMessage("MessageBoxA", owner, AnsiToUtf8(text), AnsiToUtf8(caption),
                                   style, Address(__builtin_return_address(0)));
  return Answered(i, MessageBoxExA(owner, text, caption, style, LANG_NEUTRAL));
}

int WINAPI LoggedMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style) {
  const std::size_t i = LogMessage("MessageBoxW", owner, Utf8(text), Utf8(caption), style,
                                   Address(__builtin_return_address(0)));
  return Answered(i, MessageBoxExW(owner, text, caption, style, LANG_NEUTRAL));
}

// The host routines' stubs: executable memory of winehost's own.
std::uint8_t* g_stubs = nullptr;
std::size_t g_stubs_used = 0;
constexpr std::size_t kStubArea = 0x10000;

}  // namespace

// Called by the stubs, cdecl.
extern "C" void winehost_record_host_call(std::uint32_t address, std::uint32_t ecx) {
  g_host_calls.push_back({address, ecx});
}

void InstallApiHooks() {
  LoadLibraryA("user32.dll");
  Patch("kernel32.dll", "VirtualProtect", reinterpret_cast<const void*>(&LoggedVirtualProtect));
  Patch("user32.dll", "MessageBoxA", reinterpret_cast<const void*>(&LoggedMessageBoxA));
  Patch("user32.dll", "MessageBoxW", reinterpret_cast<const void*>(&LoggedMessageBoxW));
  g_box_hook = SetWindowsHookExW(WH_CALLWNDPROCRET, AfterMessage, nullptr, GetCurrentThreadId());
  if (g_box_hook == nullptr) throw std::runtime_error("SetWindowsHookEx(WH_CALLWNDPROCRET) failed");
}

const std::vector<ApiEvent>& ApiEvents() { return g_events; }

void PlaceRoutine(std::uint32_t address, std::uint32_t value, std::uint16_t pop) {
  if (g_stubs == nullptr) {
    g_stubs = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, kStubArea, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
    if (g_stubs == nullptr) throw std::runtime_error("no memory for routine stubs");
  }
  // pushad; push ecx; call winehost_record_host_call(address, ecx);
  // add esp, 8; popad; mov eax, value; ret [pop]
  std::vector<std::uint8_t> code = {0x60, 0x51, 0x68};
  auto dword = [&code](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) code.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  dword(address);
  code.push_back(0xE8);
  const std::uint32_t call_end = Address(g_stubs + g_stubs_used) + code.size() + 4;
  dword(Address(reinterpret_cast<const void*>(&winehost_record_host_call)) - call_end);
  code.insert(code.end(), {0x83, 0xC4, 0x08, 0x61, 0xB8});
  dword(value);
  if (pop == 0) {
    code.push_back(0xC3);
  } else {
    code.insert(code.end(),
                {0xC2, static_cast<std::uint8_t>(pop), static_cast<std::uint8_t>(pop >> 8)});
  }
  if (g_stubs_used + code.size() > kStubArea) throw std::runtime_error("too many routines");
  std::uint8_t* stub = g_stubs + g_stubs_used;
  std::memcpy(stub, code.data(), code.size());
  g_stubs_used += (code.size() + 15) & ~std::size_t{15};
  FlushInstructionCache(GetCurrentProcess(), stub, code.size());

  // The routine's entry jumps to its stub: hostsim places the stub's effect
  // (mov eax, value; ret) at the address itself, so the bytes there differ
  // from hostsim's, which the comparisons never look at.
  std::vector<std::uint8_t> jump = {0xE9};
  const std::uint32_t displacement = Address(stub) - (address + 5);
  for (int i = 0; i < 4; ++i) jump.push_back(static_cast<std::uint8_t>(displacement >> (8 * i)));
  WriteHost(address, jump);
}

std::vector<HostCall> TakeHostCalls() {
  std::vector<HostCall> calls;
  calls.swap(g_host_calls);
  return calls;
}

}  // namespace winehost
