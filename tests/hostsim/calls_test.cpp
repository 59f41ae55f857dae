// Calls into emulated code: the verdicts on calling conventions and
// registers, host routines, and faults.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using hostsim::Convention;
using hostsim::Process;
using hostsim_test::Export;
using hostsim_test::Fixture;
using ::testing::HasSubstr;

class Calls : public ::testing::Test {
 protected:
  void SetUp() override {
    load_ = p_.LoadDll(Fixture("hs_conventions.dll"));
    ASSERT_TRUE(load_.ok()) << load_.error;
  }
  std::uint32_t Routine(const char* name) { return Export(p_, load_, name); }

  Process p_;
  hostsim::LoadResult load_;
};

// Each row pairs a routine with the convention the caller claims. In the mismatched rows EAX keeps
// the routine's normal result and only esp_ok turns false, so a convention error is reported apart
// from a wrong result. For example, this_plus_arg with ECX 0x1000 and argument 5 gives 0x1005, and
// thiscall_pops_nothing returns its ECX, 0x1000.
TEST_F(Calls, JudgeTheStackAndTheRegistersOfEachConvention) {
  // ecx is the this value passed for thiscall rows and 0 elsewhere; the three booleans are the
  // verdicts the call must report.
  struct Case {
    const char* routine;
    Convention convention;
    std::uint32_t ecx;
    std::vector<std::uint32_t> args;
    std::uint32_t eax;
    bool esp_ok, callee_saved_ok, all_but_eax_ok;
  };
  // In the register rows, clobbering EBX, ESI, EDI or EBP fails both register checks, clobbering
  // only ECX and EDX fails just all_but_eax_ok, and a routine that saves and restores EBX passes
  // all three.
  const Case cases[] = {
      {"add_cdecl", Convention::kCdecl, 0, {2, 3}, 5, true, true, true},
      {"add_stdcall", Convention::kStdcall, 0, {2, 3}, 5, true, true, true},
      {"this_plus_arg", Convention::kThiscall, 0x1000, {5}, 0x1005, true, true, true},
      // The wrong number of argument bytes removed, either way.
      {"add_stdcall", Convention::kCdecl, 0, {2, 3}, 5, false, true, true},
      {"add_cdecl", Convention::kStdcall, 0, {2, 3}, 5, false, true, true},
      {"stdcall_pops_too_little", Convention::kStdcall, 0, {2, 3}, 5, false, true, true},
      {"cdecl_that_pops", Convention::kCdecl, 0, {2, 3}, 5, false, true, true},
      {"thiscall_pops_nothing", Convention::kThiscall, 0x1000, {5}, 0x1000, false, true, true},
      // Registers.
      {"clobbers_ebx", Convention::kCdecl, 0, {}, 0, true, false, false},
      {"clobbers_esi", Convention::kCdecl, 0, {}, 0, true, false, false},
      {"clobbers_edi", Convention::kCdecl, 0, {}, 0, true, false, false},
      {"clobbers_ebp", Convention::kCdecl, 0, {}, 0, true, false, false},
      {"clobbers_ecx_edx", Convention::kCdecl, 0, {}, 0, true, true, false},
      {"saves_and_restores_ebx", Convention::kCdecl, 0, {}, 8, true, true, true},
  };
  for (const Case& c : cases) {
    // The loop shares one set of assertions, so the routine name labels which row failed.
    SCOPED_TRACE(c.routine);
    const hostsim::CallResult r = p_.Call(c.convention, Routine(c.routine), c.ecx, c.args);
    // None of these routines may fault; every verdict here comes from a call that ran to its end.
    EXPECT_TRUE(r.fault.empty()) << r.fault;
    EXPECT_EQ(r.eax, c.eax);
    EXPECT_EQ(r.esp_ok, c.esp_ok) << "ESP " << std::hex << r.esp_actual << " expected "
                                  << r.esp_expected;
    EXPECT_EQ(r.callee_saved_ok, c.callee_saved_ok);
    EXPECT_EQ(r.all_but_eax_ok, c.all_but_eax_ok);
    // ok() weighs only ESP and the callee-saved registers, so clobbers_ecx_edx is ok although
    // all_but_eax_ok is false.
    EXPECT_EQ(r.ok(), c.esp_ok && c.callee_saved_ok);
    // Problem() must name the check that failed: "ESP" for a stack mismatch, the four register
    // names for a callee-saved clobber.
    if (!c.esp_ok) {
      EXPECT_THAT(r.Problem(), HasSubstr("ESP"));
    }
    if (!c.callee_saved_ok) {
      EXPECT_THAT(r.Problem(), HasSubstr("EBX, ESI, EDI or EBP"));
    }
  }
}

TEST_F(Calls, RecordHostRoutinesWithTheirEcx) {
  // Host memory is mapped before routines are placed in it; both placed addresses lie inside
  // 0x54E000 to 0x551000.
  p_.MapHost(0x54E000, 0x3000, common::kPageExecuteRead);
  p_.PlaceConstantRoutine(0x54ED70, 2024);
  p_.PlaceConstantRoutine(0x550AC0, 7, 8);  // pops two stack arguments

  // The DLL routine takes the host address and a this value as its two cdecl arguments and calls
  // the host routine with that ECX, so the record pairs 0x54ED70 with 0x719000.
  const hostsim::CallResult through_dll =
      p_.CallCdecl(Routine("calls_host_thiscall"), {0x54ED70, 0x719000});
  EXPECT_TRUE(through_dll.ok()) << through_dll.Problem();
  EXPECT_EQ(through_dll.eax, 2024u);
  EXPECT_EQ(through_dll.host_calls, (std::vector<hostsim::HostCall>{{0x54ED70, 0x719000}}));

  const hostsim::CallResult direct = p_.CallThiscall(0x54ED70, 0x1234);
  EXPECT_TRUE(direct.ok()) << direct.Problem();
  // The constant routine leaves every register but EAX as it found them.
  EXPECT_TRUE(direct.all_but_eax_ok);
  EXPECT_EQ(direct.eax, 2024u);
  EXPECT_EQ(direct.host_calls, (std::vector<hostsim::HostCall>{{0x54ED70, 0x1234}}));

  // The routine removes 8 bytes. With two 4-byte arguments ESP comes back where expected; with one
  // it ends 4 bytes off and esp_ok is false.
  EXPECT_TRUE(p_.CallThiscall(0x550AC0, 0x99, {1, 2}).ok());
  EXPECT_FALSE(p_.CallThiscall(0x550AC0, 0x99, {1}).esp_ok);

  // Four host calls were made: one through the DLL, one direct and two at 0x550AC0. They are
  // recorded in order, so the first two carry the ECX values passed above.
  const auto calls = p_.EventsOf(hostsim::EventType::kCall);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].ecx, 0x719000u);
  EXPECT_EQ(calls[1].ecx, 0x1234u);
}

// A fault at a DLL routine is checked only for its kind, while the host and unmapped rows must
// also name the exact address.
TEST_F(Calls, FaultsStopTheRunAndSayWhere) {
  p_.MapHost(0x82A000, 0x1000, common::kPageExecuteRead);  // int3 fill: no code placed
  struct Case {
    std::uint32_t address;
    const char* fault;
  };
  const Case cases[] = {
      {Routine("executes_int3"), "breakpoint (int3)"},
      {Routine("reads_null"), "read of unmapped memory at 0x00000000"},
      {0x82A000, "breakpoint (int3) at 0x0082A000"},
      {0x30000000, "execution of unmapped memory at 0x30000000"},
  };
  // CallCdecl is called with no arguments; each row must fault and report not ok.
  for (const Case& c : cases) {
    const hostsim::CallResult r = p_.CallCdecl(c.address);
    EXPECT_THAT(r.fault, HasSubstr(c.fault));
    EXPECT_FALSE(r.ok());
  }
  // The process stays usable after a fault.
  EXPECT_EQ(p_.CallCdecl(Routine("add_cdecl"), {4, 5}).eax, 9u);
}

// A Process built with its own Config in place of the fixture's, so the limit applies. spins never
// returns, and the fault text carries the limit's number.
TEST(CallLimits, ARunawayLoopEndsAtTheInstructionLimit) {
  hostsim::Config config;
  config.instruction_limit = 100000;
  Process p(config);
  const hostsim::LoadResult load = p.LoadDll(Fixture("hs_conventions.dll"));
  ASSERT_TRUE(load.ok()) << load.error;
  const hostsim::CallResult r = p.CallCdecl(Export(p, load, "spins"));
  EXPECT_THAT(r.fault, HasSubstr("instruction limit of 100000"));
}

}  // namespace
