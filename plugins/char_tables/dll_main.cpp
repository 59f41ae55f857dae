// Entry shim: the start routine runs as the library's only static
// initialiser while the library handles process attach; the entry function
// itself does nothing.
#include <windows.h>

#include <cstdint>

#include "char_tables/char_table_length_x86.h"
#include "char_tables/char_tables.h"

using hostpatch::HostAddress;

namespace {

HostAddress AddressOf(const void* p) {
  return static_cast<HostAddress>(reinterpret_cast<std::uintptr_t>(p));
}

struct Start {
  Start() {
    // Where the tables and the routine sit in this load of the library.
    const HostAddress tables[kCharTableCount] = {
        AddressOf(g_char_tables.kind1), AddressOf(g_char_tables.kind2),
        AddressOf(g_char_tables.kind3), AddressOf(g_char_tables.kind4),
        AddressOf(g_char_tables.kind5)};
    const auto routine =
        static_cast<HostAddress>(reinterpret_cast<std::uintptr_t>(&CharTableLength));
    StartCharTables(tables, routine);
  }
} start;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
