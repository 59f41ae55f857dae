// The pieces of winehost, the host process of the Wine tier, and the plain
// structs they share: the host's memory laid out from the layout files, the
// API hooks, the calls into the host, and the JSON report in hostsim's
// vocabulary of what the DLL's load and each call changed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host_common/call_grammar.h"
#include "host_common/layout_file.h"

namespace winehost {

// ---- Host memory (host_memory.cpp) ----

// A range the layouts map, with the protection they give it.
struct Region {
  std::uint32_t address = 0, length = 0, protection = 0;
};

// Checks that the image's host section is where the host's low addresses are
// and makes all of it inaccessible: pages no layout maps are not the host's.
void PrepareHostSection();

// Maps every region of the layout (adding them to regions), then places
// routines and bytes in file order, as hostsim's ApplyLayout does. Throws
// std::runtime_error naming the layout line it cannot honour.
void ApplyLayout(const host_common::Layout& layout, std::vector<Region>& regions);

// Copies bytes into host memory whatever its protection, restoring it after.
void WriteHost(std::uint32_t address, const std::vector<std::uint8_t>& bytes);

// The bytes of every region.
struct Snapshot {
  std::vector<std::vector<std::uint8_t>> bytes;  // one per region
};
Snapshot TakeSnapshot(const std::vector<Region>& regions);

// The bytes that differ between two snapshots, as runs of consecutive bytes.
struct ChangedRun {
  std::uint32_t address = 0;
  std::vector<std::uint8_t> bytes;
};
std::vector<ChangedRun> Changes(const std::vector<Region>& regions, const Snapshot& before,
                                const Snapshot& after);

// The protection of every page of the regions now, in runs.
struct ProtectionRun {
  std::uint32_t address = 0, length = 0, protection = 0;
  bool image = false;  // part of winehost's own image (MEM_IMAGE)
};
std::vector<ProtectionRun> Protections(const std::vector<Region>& regions);

// VirtualProtect without the logging hook (hooks.cpp patches VirtualProtect).
BOOL RawProtect(void* address, SIZE_T length, DWORD protection, DWORD* previous);

// ---- API hooks (hooks.cpp) ----

// One VirtualProtect or MessageBoxA/W call, as the caller made it.
struct ApiEvent {
  enum Kind { kProtect, kMessage } kind = kProtect;
  std::uint32_t from = 0;  // return address
  // protect
  std::uint32_t address = 0, length = 0, protection = 0, previous = 0;
  bool ok = false;
  DWORD error = 0;
  // message
  std::string api, text, caption;  // UTF-8
  std::uint32_t owner = 0, style = 0;
  int answer = 0;
  std::string shown_caption, shown_text;  // what the box that Wine showed says
};

// Patches the entries of KERNEL32 VirtualProtect and USER32 MessageBoxA/W so
// that every call, from any module, is logged and then served by Wine's own
// VirtualProtectEx and MessageBoxExA/W exactly as the originals do.
void InstallApiHooks();
const std::vector<ApiEvent>& ApiEvents();

// A host routine: `mov eax, value; ret pop` that logs each entry with ECX.
struct HostCall {
  std::uint32_t address = 0, ecx = 0;
};
void PlaceRoutine(std::uint32_t address, std::uint32_t value, std::uint16_t pop);
std::vector<HostCall> TakeHostCalls();

// ---- Calls into the host (call_thunk.cpp) ----

using Convention = host_common::CallConvention;

struct CallResult {
  std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0;
  std::uint32_t esp_expected = 0, esp_actual = 0;
  bool esp_ok = false, callee_saved_ok = false, all_but_eax_ok = false;
  std::string fault;  // empty when the routine came back
};

// Calls address as hostsim's Process::Call does: arguments pushed right to
// left, ESP 16-byte aligned at the call, distinctive values in every other
// register, EFLAGS 0x202.
CallResult CallRoutine(Convention convention, std::uint32_t address, std::uint32_t ecx,
                       const std::vector<std::uint32_t>& args);

// ---- The report (report.cpp) ----

// A DLL loaded after the first (--also).
struct AlsoLoaded {
  std::string dll;  // as given
  HMODULE module = nullptr;
  std::uint32_t size = 0;
};

// What the load did.
struct LoadReport {
  std::string dll;  // as given
  std::string exe;  // what GetModuleFileNameW(NULL) reports, UTF-8
  unsigned acp = 0;
  HMODULE module = nullptr;  // nullptr: LoadLibrary failed
  std::uint32_t preferred_base = 0, size = 0;
  DWORD load_error = 0;
  std::string error;
  std::vector<ChangedRun> writes;  // the host bytes it changed (all the DLLs' loads)
  std::vector<AlsoLoaded> also;
};

// What one call did.
struct CallReport {
  std::string text;  // the --call as given
  std::uint32_t address = 0;
  CallResult result;
  const char* eax_in = "elsewhere";          // "dll" or "elsewhere"
  std::optional<std::string> returned_text;  // the UTF-16 text at EAX
  std::vector<HostCall> host_calls;
  std::vector<ChangedRun> writes;
};

std::string WritesJson(const std::vector<ChangedRun>& runs);
// The report's head: "{" and the load's fields up to its writes.
std::string LoadJson(const LoadReport& load);
std::string CallJson(const CallReport& call);
std::string EventsJson(const std::vector<ApiEvent>& events);
std::string ProtectionsJson(const std::vector<ProtectionRun>& runs);

}  // namespace winehost
