// The message box of the W variant (MessageBoxW) on 32-bit Windows. Each
// variant lives in an object of its own, so that a plug-in imports USER32, and
// only the variant it uses, when it shows one.
#include <windows.h>

#include "hostpatch/platform.h"

namespace hostpatch {

void PlatformShowMessageW(const char16_t* text, const char16_t* caption) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text),
              reinterpret_cast<const wchar_t*>(caption), MB_OK);
}

}  // namespace hostpatch
