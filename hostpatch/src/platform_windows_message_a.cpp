// The message box of the A variant (MessageBoxA) on 32-bit Windows. Each
// variant lives in an object of its own, so that a plug-in imports USER32, and
// only the variant it uses, when it shows one.
#include <windows.h>

#include "hostpatch/platform.h"

namespace hostpatch {

void PlatformShowMessageA(const char* text, const char* caption) {
  MessageBoxA(nullptr, text, caption, MB_OK);
}

}  // namespace hostpatch
