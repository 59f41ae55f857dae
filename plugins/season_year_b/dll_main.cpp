// Entry shim: the start routine runs from DllMain on process attach.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    // The start routine goes here.
  }
  return TRUE;
}
