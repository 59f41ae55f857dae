// Entry shim: the two lists, the three routines the host enters through its
// jumps, and the start routine, run as the library's last static initialiser
// while the library handles process attach. The entry function does nothing.
#include <windows.h>

#include <cstdint>

#include "reserve_names/reserve_name_hooks.h"
#include "reserve_names/reserve_name_list.h"
#include "reserve_names/reserve_names_start.h"

using hostpatch::HostAddress;

// Constant-initialised, so they exist before any static initialiser runs.
constinit ReserveNameList CountryEntries;
constinit ReserveNameList TeamEntries;

namespace {

HostAddress AddressOf(const void* p) {
  return static_cast<HostAddress>(reinterpret_cast<std::uintptr_t>(p));
}

void* HostMemory(void*, HostAddress address) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
}

// The editors' number routines: thiscall, the object in ECX, no stack argument.
using HostNumberRoutine = std::uint32_t(__attribute__((thiscall)) *)(std::uintptr_t object);

std::uint32_t CallHostNumberRoutine(void*, HostAddress routine, HostAddress object) {
  return reinterpret_cast<HostNumberRoutine>(static_cast<std::uintptr_t>(routine))(object);
}

constexpr ReserveHost kHost = {nullptr, HostMemory, CallHostNumberRoutine};

// The host's routines were thiscall (the club object in ECX, one stack
// argument removed on return, the name's address in EAX); these keep that
// convention, and noipa keeps GCC from inlining them or changing it.
__attribute__((thiscall, noinline, noipa, used)) const char16_t* ReserveNameGame(
    std::uintptr_t self, std::uint32_t club_name) {
  return ReserveNameInGame(kHost, CountryEntries, TeamEntries, static_cast<HostAddress>(self),
                           club_name);
}

__attribute__((thiscall, noinline, noipa, used)) const char16_t* ReserveNameEditor13(
    std::uintptr_t self, std::uint32_t name_index) {
  return ReserveNameInEditor(kHost, kEditor13ReserveLayout, CountryEntries, TeamEntries,
                             static_cast<HostAddress>(self), name_index);
}

__attribute__((thiscall, noinline, noipa, used)) const char16_t* ReserveNameEditorOther(
    std::uintptr_t self, std::uint32_t name_index) {
  return ReserveNameInEditor(kHost, kEditorOtherReserveLayout, CountryEntries, TeamEntries,
                             static_cast<HostAddress>(self), name_index);
}

// The library's last static initialiser: the MinGW start-up runs the
// constructor list from its end, and this object, linked first, heads it; the
// run time's own run before it. The lists above need no initialiser at all.
struct Start {
  Start() {
    StartReserveNames(CountryEntries, TeamEntries,
                      {AddressOf(reinterpret_cast<const void*>(&ReserveNameGame)),
                       AddressOf(reinterpret_cast<const void*>(&ReserveNameEditor13)),
                       AddressOf(reinterpret_cast<const void*>(&ReserveNameEditorOther))});
  }
} start;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
