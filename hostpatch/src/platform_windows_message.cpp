// Message boxes, in an object of their own so that only the plug-ins that
// show one import USER32.
#include <windows.h>

#include "hostpatch/platform.h"

void PlatformShowMessageA(const char* text, const char* caption) {
  MessageBoxA(nullptr, text, caption, MB_OK);
}

void PlatformShowMessageW(const char16_t* text, const char16_t* caption) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text),
              reinterpret_cast<const wchar_t*>(caption), MB_OK);
}
