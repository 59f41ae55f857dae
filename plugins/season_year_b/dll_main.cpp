// Entry shim: the start routine runs from DllMain on process attach only, and
// the load never fails.
#include <windows.h>

#include "season_year_b/season_year_b.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) StartSeasonYearB();
  return TRUE;
}
