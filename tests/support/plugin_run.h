// Loads a real plug-in DLL into a fresh emulated process (tools/hostsim) and
// renders what it did in the shared steps of support/expected_writes.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostsim/hostsim.h"
#include "support/expected_writes.h"

namespace test_support {

// The DLL of that name from the cross build.
std::filesystem::path PluginDllPath(const std::string& file);

struct PluginLoad {
  std::string dll;                                         // e.g. "season_year_a.dll"
  hostsim::Config config;                                  // the executable's path and the rest
  Pages pages;                                             // the host's pages, filled with 0xCC
  std::vector<std::pair<std::string, std::string>> files;  // path, bytes
  std::optional<std::uint32_t> base;                       // nullopt: its preferred base
  std::function<void(hostsim::Process&)> prepare;          // last, before the load
};

struct PluginRun {
  std::unique_ptr<hostsim::Process> process;
  hostsim::LoadResult load;
  std::vector<std::string> steps;        // everything the load did, in order
  std::vector<std::string> host_steps;   // its protection changes and stores in host memory
  std::vector<std::string> other_steps;  // the rest: files, messages, the DLL's own pages
};

PluginRun RunPlugin(const PluginLoad& load);

// One event as a step; the protection changes and stores as the simulated
// host's are, the message's owner and style only when they are not 0.
std::string EventStep(const hostsim::Event& event);
std::vector<std::string> EventSteps(const std::vector<hostsim::Event>& events);
std::string FileStep(const std::string& path, const std::string& mode, bool found);

// The load went through, DllMain said TRUE, nothing was stored where a page
// forbade it, and every page of pages has its protection back.
void ExpectCleanLoad(const PluginRun& run, const Pages& pages);

// Where the five-byte jump at site leads, checked to be code of the loaded
// DLL; 0 (with a failure) otherwise.
std::uint32_t HookTargetInDll(const PluginRun& run, std::uint32_t site);

// The character tables' addresses, by kind - 1, as char_tables handed them
// to the game: the dword at each kind's first address row of the oracle.
std::vector<std::uint32_t> CharTableAddressesGiven(const PluginRun& run);

}  // namespace test_support
