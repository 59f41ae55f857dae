// USER32.dll: message boxes, recorded and answered without a window.
#include "apis.h"
#include "common/text.h"
#include "process_impl.h"

namespace hostsim {
namespace {

// MessageBox(owner, text, caption, style): the texts in UTF-8, a NULL one as "".
std::uint32_t RecordMessage(ApiCall& c, const char* api, std::string text, std::string caption) {
  Event e;
  e.type = EventType::kMessage;
  e.api = api;
  e.owner = c.Arg(0);
  e.text = std::move(text);
  e.caption = std::move(caption);
  e.style = c.Arg(3);
  e.from = c.ReturnAddress();
  c.p.log.Add(std::move(e));
  return c.p.config.message_box_answer;
}

constexpr ApiDef kApis[] = {
    {"MessageBoxA", 4,
     [](ApiCall& c) {
       return RecordMessage(c, "MessageBoxA", common::Cp1252ToUtf8(c.StringOrEmpty(1)),
                            common::Cp1252ToUtf8(c.StringOrEmpty(2)));
     }},
    {"MessageBoxW", 4,
     [](ApiCall& c) {
       return RecordMessage(c, "MessageBoxW", common::Utf16ToUtf8(c.WStringOrEmpty(1)),
                            common::Utf16ToUtf8(c.WStringOrEmpty(2)));
     }},
};

}  // namespace

const ApiModule& User32Module() {
  static constexpr ApiModule kModule = {"user32.dll", kApis, {}, nullptr};
  return kModule;
}

}  // namespace hostsim
