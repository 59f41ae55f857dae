// Entry shim: the start routine runs as a static initialiser while the
// library handles process attach; the entry function itself does nothing.
#include <windows.h>

namespace {
struct Start {
  Start() {
    // The start routine goes here.
  }
} start;
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
