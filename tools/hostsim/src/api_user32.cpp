// USER32.dll: message boxes (recorded and answered without a window) and
// wsprintf. There are no windows in the emulated process.
#include "api_util.h"

namespace hostsim {
namespace {

std::uint32_t RecordMessage(ApiCall& c, const std::string& api, std::string text,
                            std::string caption) {
  Event e;
  e.type = EventType::kMessage;
  e.api = api;
  e.owner = c.Arg(0);
  e.text = std::move(text);
  e.caption = std::move(caption);
  e.style = c.Arg(3);
  e.from = c.ReturnAddress();
  c.p.AddEvent(std::move(e));
  return c.p.config.message_box_answer;
}

std::uint32_t MessageBoxA(ApiCall& c) {
  return RecordMessage(c, "MessageBoxA", AnsiToUtf8(ArgStringOrEmpty(c, 1)),
                       AnsiToUtf8(ArgStringOrEmpty(c, 2)));
}

std::uint32_t MessageBoxW(ApiCall& c) {
  return RecordMessage(c, "MessageBoxW", Utf16ToUtf8(ArgWStringOrEmpty(c, 1)),
                       Utf16ToUtf8(ArgWStringOrEmpty(c, 2)));
}

std::uint32_t MessageBoxExA(ApiCall& c) {
  return RecordMessage(c, "MessageBoxExA", AnsiToUtf8(ArgStringOrEmpty(c, 1)),
                       AnsiToUtf8(ArgStringOrEmpty(c, 2)));
}

std::uint32_t MessageBoxExW(ApiCall& c) {
  return RecordMessage(c, "MessageBoxExW", Utf16ToUtf8(ArgWStringOrEmpty(c, 1)),
                       Utf16ToUtf8(ArgWStringOrEmpty(c, 2)));
}

// wsprintf writes at most 1024 characters with the terminator.
constexpr std::size_t kWsprintfLimit = 1023;

std::uint32_t WsprintfA(ApiCall& c) {
  std::string s = FormatNarrow(c.p, c.Arg(1), {c.p, c.esp + 12});
  if (s.size() > kWsprintfLimit) s.resize(kWsprintfLimit);
  WriteCString(c, c.Arg(0), s);
  return static_cast<std::uint32_t>(s.size());
}

std::uint32_t WsprintfW(ApiCall& c) {
  std::u16string s = FormatWide(c.p, c.Arg(1), {c.p, c.esp + 12});
  if (s.size() > kWsprintfLimit) s.resize(kWsprintfLimit);
  WriteWString(c, c.Arg(0), s);
  return static_cast<std::uint32_t>(s.size());
}

std::uint32_t WvsprintfA(ApiCall& c) {
  std::string s = FormatNarrow(c.p, c.Arg(1), {c.p, c.Arg(2)});
  if (s.size() > kWsprintfLimit) s.resize(kWsprintfLimit);
  WriteCString(c, c.Arg(0), s);
  return static_cast<std::uint32_t>(s.size());
}

std::uint32_t WvsprintfW(ApiCall& c) {
  std::u16string s = FormatWide(c.p, c.Arg(1), {c.p, c.Arg(2)});
  if (s.size() > kWsprintfLimit) s.resize(kWsprintfLimit);
  WriteWString(c, c.Arg(0), s);
  return static_cast<std::uint32_t>(s.size());
}

std::uint32_t NoWindow(ApiCall&) { return 0; }
std::uint32_t DesktopWindow(ApiCall&) { return 0x00010010; }
std::uint32_t True(ApiCall&) { return 1; }

constexpr ApiDef kApis[] = {
    {"user32.dll", "MessageBoxA", 4, MessageBoxA},
    {"user32.dll", "MessageBoxW", 4, MessageBoxW},
    {"user32.dll", "MessageBoxExA", 5, MessageBoxExA},
    {"user32.dll", "MessageBoxExW", 5, MessageBoxExW},
    {"user32.dll", "wsprintfA", kCdecl, WsprintfA},
    {"user32.dll", "wsprintfW", kCdecl, WsprintfW},
    {"user32.dll", "wvsprintfA", 3, WvsprintfA},
    {"user32.dll", "wvsprintfW", 3, WvsprintfW},
    {"user32.dll", "GetActiveWindow", 0, NoWindow},
    {"user32.dll", "GetForegroundWindow", 0, NoWindow},
    {"user32.dll", "GetDesktopWindow", 0, DesktopWindow},
    {"user32.dll", "MessageBeep", 1, True},
};

}  // namespace

std::span<const ApiDef> User32Apis() { return kApis; }

const ApiDef* FindApi(std::string_view dll_lower, std::string_view name) {
  for (std::span<const ApiDef> table : {Kernel32Apis(), User32Apis(), MsvcrtApis()})
    for (const ApiDef& def : table)
      if (dll_lower == def.dll && name == def.name) return &def;
  return nullptr;
}

}  // namespace hostsim
