// Loading DLLs: start-up order, notifications, relocation, dependencies
// bound by ordinal, and loud failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hostsim/image.h"
#include "test_support.h"

namespace {

using hostsim::Process;
using hostsim_test::Export;
using hostsim_test::Fixture;
using ::testing::HasSubstr;

// Calls the fixture's order_log export, which returns a pointer to its log string in eax, and
// reads that string from process memory. Each letter in the log is followed by the notification
// reason it ran under.
std::string OrderLog(Process& p, const hostsim::LoadResult& load) {
  const hostsim::CallResult r = p.CallCdecl(Export(p, load, "order_log"));
  EXPECT_TRUE(r.ok()) << r.Problem();
  return p.ReadString(r.eax);
}

TEST(Loader, StartUpRunsTlsCallbacksThenStaticConstructorsThenDllMain) {
  Process p;
  const hostsim::LoadResult load = p.LoadDll(Fixture("hs_startup.dll"));
  ASSERT_TRUE(load.ok()) << load.error;
  EXPECT_EQ(load.entry_result, 1u);
  // Without a base argument the DLL lands at its preferred base.
  EXPECT_EQ(load.module.base, load.module.preferred_base);
  ASSERT_EQ(load.tls_callbacks.size(), 3u);
  for (const auto& c : load.tls_callbacks) EXPECT_TRUE(c.ok()) << c.Problem();
  // T: the fixture's TLS callback, C: its static constructor, M: DllMain.
  EXPECT_EQ(OrderLog(p, load), "T1C1M1");
  // The constructor's settings read and message box, in that order.
  ASSERT_EQ(p.Events().size(), 2u);
  EXPECT_EQ(p.Events()[0].type, hostsim::EventType::kFile);
  EXPECT_EQ(p.Events()[1].type, hostsim::EventType::kMessage);
  EXPECT_EQ(p.Events()[1].text, "no settings");
  // Start-up must not store anywhere the page protections forbid.
  EXPECT_TRUE(p.Violations().empty());
  EXPECT_GT(load.instructions, 0u);
}

TEST(Loader, NotificationsRunTlsCallbacksBeforeTheEntryPoint) {
  Process p;
  const hostsim::LoadResult load = p.LoadDll(Fixture("hs_startup.dll"));
  ASSERT_TRUE(load.ok()) << load.error;
  // Each notification goes through Notify and must return 1. Thread attach adds T2M2 and thread
  // detach adds T3M3: the TLS callback, then DllMain, with no constructor.
  for (std::uint32_t reason : {hostsim::kDllThreadAttach, hostsim::kDllThreadDetach}) {
    const hostsim::CallResult r = p.Notify(load.module.base, reason);
    EXPECT_TRUE(r.ok()) << r.Problem();
    EXPECT_EQ(r.eax, 1u);
  }
  EXPECT_EQ(OrderLog(p, load), "T1C1M1T2M2T3M3");
  // On detach the run-time runs the static destructors after DllMain.
  const hostsim::CallResult detach = p.Notify(load.module.base, hostsim::kDllProcessDetach);
  EXPECT_TRUE(detach.ok()) << detach.Problem();
  // Process detach adds T0 and M0 and then D0, the static destructor.
  EXPECT_EQ(OrderLog(p, load), "T1C1M1T2M2T3M3T0M0D0");
}

TEST(Loader, RelocatesWhenLoadedAtAnotherBase) {
  // The table holds a data, a code and a string address; relative to the
  // base they must come out the same wherever the DLL sits.
  std::vector<std::uint32_t> offsets;
  // An empty optional leaves the base to the loader, which picks the preferred one. The other two
  // force the DLL to fixed bases and so force relocation.
  for (std::optional<std::uint32_t> base :
       {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{0x10000000},
        std::optional<std::uint32_t>{0x20340000}}) {
    Process p;
    const hostsim::LoadResult load = p.LoadDll(Fixture("hs_startup.dll"), base);
    ASSERT_TRUE(load.ok()) << load.error;
    if (base) {
      EXPECT_EQ(load.module.base, *base);
    }
    const hostsim::CallResult table = p.CallCdecl(Export(p, load, "relocated_pointers"));
    ASSERT_TRUE(table.ok()) << table.Problem();
    std::vector<std::uint32_t> these;
    for (std::uint32_t i = 0; i < 3; ++i) {
      const std::uint32_t pointer = p.ReadDword(table.eax + 4 * i);
      // The subtraction is unsigned, so a pointer below the base wraps to a huge value and fails
      // the check, just like a pointer past the image's end.
      EXPECT_LT(pointer - load.module.base, load.module.size) << "pointer " << i;
      these.push_back(pointer - load.module.base);
    }
    // The first load's offsets become the reference the later loads must match.
    if (offsets.empty()) offsets = these;
    EXPECT_EQ(these, offsets);
    EXPECT_EQ(p.ReadString(p.ReadDword(table.eax + 8)), "literal");
    // Unwinding reads relocated tables too.
    EXPECT_EQ(p.CallCdecl(Export(p, load, "throw_and_catch"), {1}).eax, 2u);
    // Each loop turn uses a new Process, so the log shows a single start-up.
    EXPECT_EQ(OrderLog(p, load), "T1C1M1");
  }
}

TEST(Loader, MovesTheDllWhenItsPreferredBaseIsTaken) {
  const auto image = hostsim::ReadImageFile(Fixture("hs_startup.dll"));
  Process p;
  // Taking one page at the preferred base forces the loader to move the DLL.
  p.MapHost(image.image_base, 0x1000, common::kPageReadWrite);
  const hostsim::LoadResult load = p.LoadDll(Fixture("hs_startup.dll"));
  ASSERT_TRUE(load.ok()) << load.error;
  EXPECT_NE(load.module.base, image.image_base);
  // The new base is aligned to 64 KiB.
  EXPECT_EQ(load.module.base % 0x10000, 0u);
  EXPECT_EQ(OrderLog(p, load), "T1C1M1");

  // With an explicit base that is already taken, the loader does not look elsewhere. The load
  // fails with a message naming the DLL.
  const hostsim::LoadResult clash = p.LoadDll(Fixture("hs_patcher.dll"), image.image_base);
  EXPECT_FALSE(clash.loaded);
  EXPECT_THAT(clash.error, HasSubstr("cannot load hs_patcher.dll at"));
}

TEST(Loader, LoadsADependencyFirstAndBindsImportsByOrdinal) {
  Process p;
  const hostsim::LoadResult load = p.LoadDll(Fixture("hs_ordinal_user.dll"));
  ASSERT_TRUE(load.ok()) << load.error;
  // The dependency loads before its user, so it comes first in Modules.
  ASSERT_EQ(p.Modules().size(), 2u);
  EXPECT_EQ(p.Modules()[0].name, "hs_ordinals.dll");
  EXPECT_EQ(p.Modules()[1].name, "hs_ordinal_user.dll");
  EXPECT_EQ(p.CallCdecl(Export(p, load, "sum_of_ordinals")).eax, 709u);
}

TEST(Loader, FailsNamingAMissingDependency) {
  hostsim_test::TempDir dir;
  // Only the user DLL is copied, so its dependency cannot be found beside it.
  std::filesystem::copy_file(Fixture("hs_ordinal_user.dll"), dir.path() / "hs_ordinal_user.dll");
  Process p;
  const hostsim::LoadResult load = p.LoadDll(dir.path() / "hs_ordinal_user.dll");
  EXPECT_FALSE(load.ok());
  EXPECT_THAT(load.error, HasSubstr("hs_ordinals.dll"));
  // A failed load leaves no module behind and no mapping at the image's preferred base.
  EXPECT_TRUE(p.Modules().empty());
  EXPECT_FALSE(p.IsMapped(hostsim::ReadImageFile(Fixture("hs_ordinal_user.dll")).image_base));
}

TEST(Loader, RefusesWhatIsNotADll) {
  hostsim_test::TempDir dir;
  dir.Write("text.dll", "MZ but nothing else");
  Process p;
  // Two cases run in one Process: a truncated file that starts with the MZ signature, and a path
  // that does not exist. Each must fail with a message.
  for (const auto& path : {dir.path() / "text.dll", dir.path() / "absent.dll"}) {
    const hostsim::LoadResult load = p.LoadDll(path);
    EXPECT_FALSE(load.loaded) << path;
    EXPECT_FALSE(load.error.empty()) << path;
  }
}

TEST(Loader, AnUnimplementedImportFailsLoudlyWithItsName) {
  Process p;
  const hostsim::LoadResult load = p.LoadDll(Fixture("hs_startup.dll"));
  ASSERT_TRUE(load.ok()) << load.error;
  const hostsim::CallResult r = p.CallCdecl(Export(p, load, "call_missing_import"));
  EXPECT_FALSE(r.ok());
  // The fault names the import as module!function.
  EXPECT_THAT(r.fault, HasSubstr("KERNEL32.dll!Beep"));
  // The process goes on working after the fault.
  EXPECT_EQ(OrderLog(p, load), "T1C1M1");
}

TEST(Loader, RunsCxxExceptionsHeapAndThreadLocals) {
  Process p;
  const hostsim::LoadResult load = p.LoadDll(Fixture("hs_startup.dll"));
  ASSERT_TRUE(load.ok()) << load.error;
  // An argument of 41 gives 42, while 0 gives 0.
  EXPECT_EQ(p.CallCdecl(Export(p, load, "throw_and_catch"), {41}).eax, 42u);
  EXPECT_EQ(p.CallCdecl(Export(p, load, "throw_and_catch"), {0}).eax, 0u);
  // 2 * (0 + ... + 9) + ten letters + the realloc check.
  const hostsim::CallResult heap = p.CallCdecl(Export(p, load, "heap_roundtrip"), {10});
  EXPECT_TRUE(heap.ok()) << heap.Problem();
  EXPECT_EQ(heap.eax, 1100u);
  const std::uint32_t counter = Export(p, load, "thread_local_counter");
  // The counter keeps its value between calls, returning 1 and then 2.
  EXPECT_EQ(p.CallCdecl(counter).eax, 1u);
  EXPECT_EQ(p.CallCdecl(counter).eax, 2u);
  EXPECT_TRUE(p.Violations().empty());
}

}  // namespace
