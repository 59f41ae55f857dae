// Message boxes live in objects of their own, one per variant, so that a
// plug-in imports USER32, and only the variant it uses, when it shows one.
#include <windows.h>

#include "hostpatch/platform.h"

namespace hostpatch {

void PlatformShowMessageA(const char* text, const char* caption) {
  MessageBoxA(nullptr, text, caption, MB_OK);
}

}  // namespace hostpatch
