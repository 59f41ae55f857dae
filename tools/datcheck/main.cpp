// datcheck FILE: what the plug-ins make of a settings file. See command_line.h.
#include <cstdio>

#include "command_line.h"

#ifdef _WIN32
#include <windows.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  SetConsoleOutputCP(CP_UTF8);  // names and remarks are printed as UTF-8
#endif
  return datcheck::RunDatcheck(argc, argv, stdout, stderr);
}
