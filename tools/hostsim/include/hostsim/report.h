// Readable and JSON renderings of what a process recorded, and what a called
// routine returned, shared by the hostsim program and the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host_common/returned_text.h"
#include "hostsim/hostsim.h"

namespace hostsim {

// A five-byte jump written into host memory: an E9 store at site followed
// (possibly after other events) by the four displacement bytes at site + 1,
// or all five in one store.
struct JumpHook {
  std::uint32_t site = 0;
  std::uint32_t target = 0;
};
std::vector<JumpHook> FindJumpHooks(const std::vector<Event>& events);

// "0x6D341230 (reserve_names.dll+0x1230)" for addresses inside a loaded DLL,
// else "0x0082A123".
std::string DescribeAddress(const Process& process, std::uint32_t address);

std::string FormatEvent(const Process& process, const Event& event);
std::string FormatViolation(const Violation& violation);

// What a called routine returned, by the rule winehost reports it by too
// (host_common/returned_text.h): the UTF-16 text at address up to its
// terminator, at most 1024 units, as UTF-8; nullopt when address is odd or a
// unit before the terminator lies in memory that cannot be read (unmapped,
// or a page with PAGE_NOACCESS, PAGE_EXECUTE or PAGE_GUARD).
std::optional<std::string> ReturnedText(const Process& process, std::uint32_t address);
using host_common::kReturnedTextUnits;
// Where a returned address points: "dll" inside the image of the module
// loaded at module_base, "elsewhere" anywhere else (the heap, the host, a
// number that is no address).
const char* ReturnedAddressPlace(const Process& process, std::uint32_t module_base,
                                 std::uint32_t address);

std::string JsonString(std::string_view text);
std::string EventToJson(const Event& event);

}  // namespace hostsim
