// The inside of hostsim::Process: the components of the emulated process,
// each with its own state, and the dispatch of API thunks to their bodies.
// Not installed; tests use hostsim.h.
#pragma once

#include <optional>

#include "address_space.h"
#include "apis.h"
#include "cpu.h"
#include "event_log.h"
#include "file_system.h"
#include "heap.h"
#include "hostsim/hostsim.h"
#include "loader.h"

namespace hostsim {

struct Process::Impl {
  explicit Impl(Config config);

  // Runs the body of the API whose thunk execution reached.
  void DispatchApi(std::uint32_t address);
  // The command line, made on first use.
  const CommandLine& Arguments();

  const Config config;
  AddressSpace memory;
  EventLog log;
  Heap heap;
  FileSystem files;
  SystemDlls system;
  Cpu cpu;
  Loader loader;
  CrtState crt;
  std::optional<CommandLine> command_line;
  int move_file_calls = 0;  // MoveFileExW's, for Config::move_file_failing_calls
};

}  // namespace hostsim
