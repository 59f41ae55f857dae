// A simulated host for native tests: a sparse 32-bit address space of 4 KiB
// pages, each with a Windows protection value, and the module path, behind the
// same platform operations the DLLs use on Windows. Every platform call is
// logged in order, so tests can check the exact sequence a plug-in makes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/page_protection.h"
#include "hostpatch/platform.h"

namespace hostpatch::sim {

inline constexpr std::uint32_t kPageSize = 0x1000;

enum class EventKind { kLift, kRestore, kStore, kModulePath, kMessage };

struct Event {
  EventKind kind = EventKind::kStore;
  HostAddress address = 0;
  std::uint32_t length = 0;
  std::uint32_t protection = 0;     // lift: asked for; restore: given back
  std::uint32_t previous = 0;       // lift: reported
  bool ok = true;                   // lift: accepted; store: page was writable
  std::vector<std::uint8_t> bytes;  // store: what was written
  std::u16string text, caption;     // message: widened from the A variant
  bool wide = false;                // message: shown with the W variant
};

// Forgets every page, event and setting: an empty address space and the
// module path C:\Games\Colvane.exe.
void Reset();

// Maps the pages covering [address, address + length) with the protection and
// fills them with fill.
void MapPages(HostAddress address, std::uint32_t length, std::uint32_t protection,
              std::uint8_t fill = 0xCC);
bool IsMapped(HostAddress address);
// The protection of the page holding address (0 when unmapped).
std::uint32_t PageProtection(HostAddress address);

// Reads and writes for test set-up and checks; not logged, no protection check.
std::uint8_t PeekByte(HostAddress address);
std::uint32_t PeekDword(HostAddress address);
void PokeBytes(HostAddress address, const void* bytes, std::uint32_t length);

// The module path the next calls report; nullopt makes it unobtainable.
void SetModulePath(std::optional<std::u16string> path);
// Makes the module path unobtainable from the n-th call on (1 = the first).
void FailModulePathFromCall(int n);
int ModulePathCalls();

const std::vector<Event>& Events();
// Stores made into a page that was not writable at that moment (a store
// outside a lift, or into unmapped memory). A correct plug-in makes none.
int Violations();

// The events of one kind only.
std::vector<Event> EventsOf(EventKind kind);

}  // namespace hostpatch::sim
