// USER32.dll: message boxes, recorded and answered without a window.
//
// Each function's Windows prototype stands above its row, and its body names
// the arguments as the prototype does.
#include "apis.h"
#include "common/text.h"
#include "process_impl.h"

namespace hostsim {
namespace {

// A message box of hWnd with the style uType, its texts in UTF-8.
std::uint32_t RecordMessage(ApiCall& c, const char* api, std::uint32_t hWnd, std::string text,
                            std::string caption, std::uint32_t uType) {
  Event e;
  e.type = EventType::kMessage;
  e.api = api;
  e.owner = hWnd;
  e.text = std::move(text);
  e.caption = std::move(caption);
  e.style = uType;
  e.from = c.ReturnAddress();
  c.p.log.Add(std::move(e));
  return c.p.config.message_box_answer;
}

// A NULL lpText or lpCaption reads as "".
constexpr ApiDef kApis[] = {
    // int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType)
    {"MessageBoxA", 4,
     [](ApiCall& c) {
       const std::uint32_t hWnd = c.Arg(0), lpText = c.Arg(1), lpCaption = c.Arg(2),
                           uType = c.Arg(3);
       return RecordMessage(c, "MessageBoxA", hWnd,
                            common::Cp1252ToUtf8(c.ReadStringOrEmpty(lpText)),
                            common::Cp1252ToUtf8(c.ReadStringOrEmpty(lpCaption)), uType);
     }},
    // int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType)
    {"MessageBoxW", 4,
     [](ApiCall& c) {
       const std::uint32_t hWnd = c.Arg(0), lpText = c.Arg(1), lpCaption = c.Arg(2),
                           uType = c.Arg(3);
       return RecordMessage(c, "MessageBoxW", hWnd,
                            common::Utf16ToUtf8(c.ReadWStringOrEmpty(lpText)),
                            common::Utf16ToUtf8(c.ReadWStringOrEmpty(lpCaption)), uType);
     }},
};

}  // namespace

const ApiModule& User32Module() {
  static constexpr ApiModule kModule = {"user32.dll", kApis, {}, nullptr};
  return kModule;
}

}  // namespace hostsim
