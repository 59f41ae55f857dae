// Readable and JSON renderings of what a process recorded, shared by the
// hostsim program and tests that want to print an event list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

std::string JsonString(std::string_view text);
std::string EventToJson(const Event& event);

}  // namespace hostsim
