/*
 * Drives the simulated host of hostpatch/sim for tests. ResetSimHost clears it and maps the host's
 * pages, then the code under test runs against it. SimSteps and ExpectSimHostTidy read back its
 * event log, violation count and page protections.
 */
#include "support/sim_steps.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "hostpatch/sim_host.h"

namespace sim = hostpatch::sim;

namespace test_support {

void ResetSimHost(const Pages& pages, std::string_view exe_path, std::uint8_t fill) {
  sim::Reset();
  for (const auto& [page, protection] : pages) sim::MapPages(page, kPageSize, protection, fill);
  sim::SetModulePath(common::Utf8ToUtf16(exe_path));
}

std::vector<std::string> SimSteps() {
  std::vector<std::string> steps;
  for (const sim::Event& e : sim::Events()) {
    // Lifts and restores both become protection steps, so the expected list does not tell them
    // apart, and module-path look-ups add no step.
    switch (e.kind) {
      case sim::EventKind::kLift:
      case sim::EventKind::kRestore:
        steps.push_back(e.ok ? ProtectStep(e.address, e.length, e.protection, e.previous)
                             : RefusedProtectStep(e.address, e.length, e.protection));
        break;
      case sim::EventKind::kStore:
        steps.push_back(WriteStep(e.address, e.bytes));
        break;
      case sim::EventKind::kMessage:
        steps.push_back(MessageStep(e.wide ? "MessageBoxW" : "MessageBoxA",
                                    common::Utf16ToUtf8(e.text), common::Utf16ToUtf8(e.caption)));
        break;
      case sim::EventKind::kModulePath:
        break;
    }
  }
  return steps;
}

void ExpectSimHostTidy(const Pages& pages) {
  EXPECT_EQ(sim::Violations(), 0);
  for (const auto& [page, protection] : pages)
    EXPECT_EQ(sim::PageProtection(page), protection) << common::Hex8(page);
}

}  // namespace test_support
