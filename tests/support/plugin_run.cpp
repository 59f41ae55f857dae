/*
 * Loads a plug-in DLL into a fresh hostsim process and renders the events it recorded as the
 * shared step strings. RunPlugin builds the process from a PluginLoad, loads the DLL and sorts
 * each event's step, built by EventStep, into host or other steps. The checks that follow read the
 * same process, which PluginRun keeps alive, and the load result.
 */
#include "support/plugin_run.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "hostsim/image.h"
#include "hostsim/report.h"

namespace test_support {

std::filesystem::path PluginDllPath(const std::string& file) {
  return std::filesystem::path(PLUGIN_DLL_DIR) / file;
}

// The order is fixed: pages, then files, then the prepare hook. That way the hook can change what
// the first two made before LoadDll runs.
PluginRun RunPlugin(const PluginLoad& load) {
  PluginRun run;
  run.process = std::make_unique<hostsim::Process>(load.config);
  hostsim::Process& p = *run.process;
  for (const auto& [page, protection] : load.pages) p.MapHost(page, kPageSize, protection);
  for (const auto& [path, bytes] : load.files)
    p.AddFile(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  if (load.prepare) load.prepare(p);
  run.load = p.LoadDll(PluginDllPath(load.dll), load.base);
  const hostsim::Module& dll = run.load.module;
  for (const hostsim::Event& e : p.Events()) {
    const std::string step = EventStep(e);
    run.steps.push_back(step);
    // Unsigned subtraction tests both bounds at once. With base 0x10000000 and size 0x5000,
    // address 0x0FFFFFF0 wraps to a huge value and counts as outside, while 0x10001000 gives
    // 0x1000 and counts as inside.
    const bool in_dll = e.address - dll.base < dll.size;
    // Every store goes to host_steps wherever it lands, but a protection change goes there only
    // outside the DLL's image. Calls, files, messages and heap events go to other_steps.
    const bool host =
        e.type == hostsim::EventType::kWrite || (e.type == hostsim::EventType::kProtect && !in_dll);
    (host ? run.host_steps : run.other_steps).push_back(step);
  }
  return run;
}

std::string FileStep(const std::string& path, const std::string& mode, bool found) {
  return "file " + common::JsonString(path) + " " + common::JsonString(mode) +
         (found ? " found" : " missing");
}

std::string EventStep(const hostsim::Event& e) {
  switch (e.type) {
    case hostsim::EventType::kProtect:
      return e.ok ? ProtectStep(e.address, e.length, e.protection, e.previous)
                  : RefusedProtectStep(e.address, e.length, e.protection);
    case hostsim::EventType::kWrite:
      return WriteStep(e.address, e.bytes) + (e.api.empty() ? "" : " by " + e.api);
    case hostsim::EventType::kMessage:
      return MessageStep(e.api, e.text, e.caption) +
             (e.owner != 0 || e.style != 0
                  ? " owner=" + common::Hex(e.owner) + " style=" + common::Hex(e.style)
                  : "");
    case hostsim::EventType::kCall:
      return "call " + common::Hex8(e.address) + " ecx=" + common::Hex8(e.ecx);
    case hostsim::EventType::kFile:
      return e.api + " " + FileStep(e.path, e.mode, e.ok);
    case hostsim::EventType::kHeap:
      return e.api + " " + std::to_string(e.length) + " bytes refused";
  }
  return "?";
}

std::vector<std::string> EventSteps(const std::vector<hostsim::Event>& events) {
  std::vector<std::string> steps;
  for (const hostsim::Event& e : events) steps.push_back(EventStep(e));
  return steps;
}

void ExpectCleanLoad(const PluginRun& run, const Pages& pages) {
  EXPECT_TRUE(run.load.ok()) << run.load.error;
  EXPECT_EQ(run.load.entry_result, 1u);
  for (const hostsim::Violation& v : run.process->Violations())
    ADD_FAILURE() << hostsim::FormatViolation(v);
  for (const auto& [page, protection] : pages)
    EXPECT_EQ(run.process->Protection(page), protection) << common::Hex8(page);
}

std::uint32_t HookTargetInDll(const PluginRun& run, std::uint32_t site) {
  const std::optional<std::uint32_t> target = run.process->JumpTarget(site);
  if (!target) {
    ADD_FAILURE() << "no jump at " << common::Hex8(site);
    return 0;
  }
  const hostsim::Module& dll = run.load.module;
  // Reads the DLL's file from disk to find the section holding the target's offset from the load
  // base. A target below the base wraps in the subtraction and gets no section.
  const hostsim::Image image = hostsim::ReadImageFile(dll.path);
  const pe::Section* section =
      *target - dll.base < dll.size ? image.SectionAt(*target - dll.base) : nullptr;
  if (section == nullptr || !(section->characteristics & pe::kSectionExecute)) {
    ADD_FAILURE() << "the jump at " << common::Hex8(site) << " leads to " << common::Hex8(*target)
                  << ", not into the DLL's code";
    return 0;
  }
  return *target;
}

std::vector<std::uint32_t> CharTableAddressesGiven(const PluginRun& run) {
  std::vector<std::uint32_t> addresses;
  // For each kind k from 1, takes the first table-address row for k and reads the dword there. A
  // kind without such a row adds nothing, so later kinds shift to lower indices.
  for (std::size_t k = 1; k <= std::size(oracle::kCharTableLengths); ++k)
    for (const oracle::Row& row : oracle::kCharTableRows)
      if (row.value == oracle::Value::kTableAddress && static_cast<std::size_t>(row.n) == k) {
        addresses.push_back(run.process->ReadDword(row.address));
        break;
      }
  return addresses;
}

}  // namespace test_support
