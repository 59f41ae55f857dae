// Runs what the command line asks: a DLL in the host a layout or an image
// gives (its load, the calls, the verdict), or a console program.
#include "cli.h"
#include "hostsim/image.h"
#include "hostsim/layout.h"
#include "pe/pe_image.h"

namespace hostsim::cli {
namespace {

// The host's memory from the layout or the player's executable. A file that
// is not a program hostsim can map is the command line's mistake, as a
// missing folder is.
void SetUpHost(const Options& o, Process& process) {
  if (!o.layout.empty()) ApplyLayout(process, ReadLayoutFile(LayoutPath(o.layout)));
  if (o.image.empty()) return;
  try {
    process.MapImage(ReadFileBytes(o.image));
  } catch (const pe::PeError& e) {
    throw UsageError("--image " + o.image + ": " + e.what());
  } catch (const std::invalid_argument& e) {
    throw UsageError("--image " + o.image + ": " + e.what());
  }
}

CallResult MakeCall(Process& process, const host_common::ParsedCall& parsed,
                    std::uint32_t address) {
  switch (parsed.convention) {
    case host_common::CallConvention::kThiscall:
      return process.Call(Convention::kThiscall, address, parsed.ecx.value_or(0), parsed.args);
    case host_common::CallConvention::kStdcall:
      return parsed.ecx ? process.Call(Convention::kStdcall, address, *parsed.ecx, parsed.args)
                        : process.CallStdcall(address, parsed.args);
    case host_common::CallConvention::kCdecl:
      break;
  }
  return parsed.ecx ? process.Call(Convention::kCdecl, address, *parsed.ecx, parsed.args)
                    : process.CallCdecl(address, parsed.args);
}

// The --call routines in order, until one names an export the DLL lacks.
void RunCalls(const Options& o, DllRun& run) {
  for (const host_common::ParsedCall& parsed : o.calls) {
    CallOutcome outcome;
    outcome.parsed = &parsed;
    if (parsed.address) {
      outcome.address = *parsed.address;
    } else {
      outcome.address = run.process.ExportAddress(run.load.module.base, parsed.target);
      if (outcome.address == 0) {
        run.call_error = run.load.module.name + " exports no " + parsed.target;
        return;
      }
    }
    outcome.result = MakeCall(run.process, parsed, outcome.address);
    outcome.eax_in = ReturnedAddressPlace(run.process, run.load.module.base, outcome.result.eax);
    if (outcome.result.fault.empty()) outcome.text = ReturnedText(run.process, outcome.result.eax);
    run.calls.push_back(std::move(outcome));
  }
}

// The DLL asked for protection changes and got none, and stored nothing.
bool EveryLiftRefused(const Process& process) {
  int asked = 0, granted = 0;
  for (const Event& e : process.Events()) {
    if (e.type == EventType::kWrite) return false;
    if (e.type != EventType::kProtect) continue;
    ++asked;
    granted += e.ok ? 1 : 0;
  }
  return asked > 0 && granted == 0;
}

// Without host memory nothing could be patched: not a failure, not an ok.
void Verdict(DllRun& run) {
  run.verdict = run.failed ? "FAILED" : run.host_memory ? "ok" : "no host memory (no --layout)";
}

// The first allocation the emulated heap refused that a 32-bit Windows
// process could have been given (its user address space is 2 GiB): the DLL
// went on without the memory, so what it did may differ from Windows.
const Event* RefusedAsWindowsWouldNot(const Process& process) {
  for (const Event& e : process.Events())
    if (e.type == EventType::kHeap && e.length < 0x80000000u) return &e;
  return nullptr;
}

void Judge(DllRun& run) {
  run.failed = !run.load.ok() || !run.process.Violations().empty() || !run.call_error.empty();
  for (const CallOutcome& c : run.calls) run.failed = run.failed || !c.result.ok();
  if (const Event* e = RefusedAsWindowsWouldNot(run.process)) {
    run.failed = true;
    run.refused = "the emulated heap refused " + e->api + " of " + std::to_string(e->length) +
                  " bytes, which Windows would give: the result may differ from Windows'";
    return Verdict(run);
  }
  // A DLL whose every lift was refused wrote nothing it meant to: the host
  // memory is not what it expected (a layout of another program, or none).
  if (run.host_memory && EveryLiftRefused(run.process)) {
    run.failed = true;
    run.refused = "every protection change was refused; nothing was written";
  }
  Verdict(run);
}

}  // namespace

DllRun RunDll(const Options& o) {
  DllRun run(o.config);
  SetUpHost(o, run.process);
  run.host_memory = !o.layout.empty() || !o.image.empty();
  run.load = run.process.LoadDll(o.dll, o.base);
  if (run.load.ok()) RunCalls(o, run);
  run.hooks = FindJumpHooks(run.process.Events());
  Judge(run);
  return run;
}

int RunProgram(const Options& o) {
  Process process(o.config);
  const ProgramResult run = process.RunProgram(o.program, o.base);
  return PrintProgramRun(o, process, run);
}

}  // namespace hostsim::cli
