// The one thread of the emulated process: its registers, segments and TEB
// (last error, TLS slots), the hooks that count instructions, dispatch API
// thunks, watch host routines and check stores, and the runs and calls.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "address_space.h"
#include "event_log.h"
#include "hostsim/hostsim.h"

namespace hostsim {

inline constexpr std::uint32_t kTlsSlotCount = 64;

class Cpu {
 public:
  // on_thunk runs the emulated API whose thunk execution reached; tls_array
  // is the thread's static TLS array (fs:[0x2C]). Maps the GDT, TEB, PEB and
  // stack; the helper page (kMagicReturn) must be mapped already.
  Cpu(AddressSpace& memory, EventLog& log, const Config& config, std::uint32_t tls_array,
      std::function<void(std::uint32_t)> on_thunk);
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  std::uint32_t Reg(int id) const;
  void SetReg(int id, std::uint32_t value);

  // Runs the routine at address as a call with the convention, ECX and the
  // stack arguments (left to right), and judges how it came back.
  CallResult Call(Convention convention, std::uint32_t address, std::uint32_t ecx,
                  std::span<const std::uint32_t> args);
  // Ends the run with a fault; the first message of a run counts.
  void Stop(std::string message);
  // Notes that the program exits with code (exit, ExitProcess); the API then
  // ends the run with a fault saying so, which a program run takes as its end.
  void RecordExit(std::uint32_t code) { exit_code_ = code; }
  // The exit noted during the last run, if any.
  std::optional<std::uint32_t> exit_code() const { return exit_code_; }
  // Logs a call event whenever execution reaches address.
  void Watch(std::uint32_t address) { watched_.insert(address); }
  // Instructions of every run so far.
  std::uint64_t instructions() const { return total_instructions_; }

  // The TEB: the last error and the TlsAlloc slots.
  std::uint32_t LastError() const;
  void SetLastError(std::uint32_t code);
  std::uint32_t tls_array() const { return tls_array_; }
  // A free TLS slot, zeroed, or nullopt when all are taken.
  std::optional<std::uint32_t> AllocateTlsSlot();
  bool FreeTlsSlot(std::uint32_t index);
  std::uint32_t TlsSlotAddress(std::uint32_t index) const;

 private:
  static void HookCode(uc_engine*, std::uint64_t address, std::uint32_t, void* self);
  static void HookWrite(uc_engine*, uc_mem_type, std::uint64_t address, int size,
                        std::int64_t value, void* self);
  static bool HookInvalid(uc_engine*, uc_mem_type type, std::uint64_t address, int size,
                          std::int64_t, void* self);
  static void HookInterrupt(uc_engine*, std::uint32_t number, void* self);
  static bool HookInvalidInstruction(uc_engine*, void* self);

  void SetupSegments();
  void SetupThread(std::uint32_t exe_base);
  // Runs from begin until execution reaches until; "" or the fault.
  std::string Run(std::uint32_t begin, std::uint32_t until);

  AddressSpace& memory_;
  EventLog& log_;
  uc_engine* uc_;
  std::uint64_t instruction_limit_;
  std::uint32_t tls_array_;
  std::function<void(std::uint32_t)> on_thunk_;
  std::set<std::uint32_t> watched_;
  std::uint64_t tls_slots_used_ = 0;

  // State of one run.
  std::uint64_t run_instructions_ = 0;
  std::uint64_t total_instructions_ = 0;
  std::uint64_t seq_ = 0;  // advances whenever execution moves to another instruction
  std::uint32_t last_pc_ = 0;
  std::string fault_;
  std::exception_ptr error_;
  std::optional<std::uint32_t> exit_code_;
};

}  // namespace hostsim
