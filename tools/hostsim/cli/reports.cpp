// Prints what a run did: a DLL's run as one line, one JSON object or the
// readable report, and a console program's output or JSON.
#include <iostream>
#include <sstream>

#include "cli.h"
#include "common/little_endian.h"
#include "common/text.h"
#include "host_common/report_fields.h"

namespace hostsim::cli {
namespace {

using common::Hex8;

// Values outside the three listed conventions print as "?".
const char* ConventionName(host_common::CallConvention c) {
  switch (c) {
    case host_common::CallConvention::kCdecl:
      return "cdecl";
    case host_common::CallConvention::kStdcall:
      return "stdcall";
    case host_common::CallConvention::kThiscall:
      return "thiscall";
  }
  return "?";
}

using common::JsonBool;

// A JSON array of EventToJson objects, comma-joined in event order.
std::string EventsJson(const Process& process) {
  std::string j = "[";
  for (std::size_t i = 0; i < process.Events().size(); ++i)
    j += (i ? "," : "") + EventToJson(process.Events()[i]);
  return j + "]";
}

std::string ViolationsJson(const Process& process) {
  std::ostringstream j;
  j << "[";
  for (std::size_t i = 0; i < process.Violations().size(); ++i) {
    const Violation& v = process.Violations()[i];
    // size is a bare number, while address, protection and from are quoted Hex8 strings.
    j << (i ? "," : "") << "{\"address\":" << JsonString(Hex8(v.address)) << ",\"size\":" << v.size
      << ",\"protection\":" << JsonString(Hex8(v.protection))
      << ",\"from\":" << JsonString(Hex8(v.from)) << ",\"by\":" << JsonString(v.by) << "}";
  }
  j << "]";
  return j.str();
}

// Each write into the program's image: its bytes before and after, and for
// four bytes the numbers they hold.
void ImageWrites(const Process& process) {
  std::cout << "image writes (before -> after):\n";
  for (const Event& e : process.EventsOf(EventType::kWrite)) {
    std::cout << "  " << Hex8(e.address) << "  " << common::HexBytes(e.before) << " -> "
              << common::HexBytes(e.bytes);
    // Only when both sides are exactly four bytes: they are read little-endian and shown signed,
    // so ff ff ff ff prints as -1.
    if (e.bytes.size() == 4 && e.before.size() == 4)
      std::cout << "  (" << static_cast<std::int32_t>(common::LoadLe32(e.before.data())) << " -> "
                << static_cast<std::int32_t>(common::LoadLe32(e.bytes.data())) << ")";
    std::cout << "\n";
  }
}

// DLL: entry N, files F/N found, W host writes, H hooks, M messages, V
// violations: verdict (why).
void PrintSummary(const Options& o, const DllRun& run) {
  // One pass over the events counts file lookups (and how many succeeded), image writes and
  // message boxes.
  int files = 0, found = 0, writes = 0, messages = 0;
  std::string first_message;
  for (const Event& e : run.process.Events()) {
    if (e.type == EventType::kFile) {
      ++files;
      found += e.ok ? 1 : 0;
    }
    if (e.type == EventType::kWrite) ++writes;
    // The post-increment makes the test true only for the first message event, so first_message
    // holds that event's text.
    if (e.type == EventType::kMessage && messages++ == 0) first_message = e.text;
  }
  std::cout << std::filesystem::path(o.dll).filename().string() << ": entry "
            << run.load.entry_result << ", files " << found << "/" << files << " found, " << writes
            << " host writes, " << run.hooks.size() << " hooks, " << messages << " messages"
            << (first_message.empty() ? "" : " (" + JsonString(first_message) + ")") << ", "
            << run.process.Violations().size() << " violations: " << run.verdict;
  // Each non-empty reason is added in parentheses, in this order: the load error, the missing
  // export, then the refusal.
  for (const std::string& why : {run.load.error, run.call_error, run.refused})
    if (!why.empty()) std::cout << " (" << why << ")";
  std::cout << "\n";
}

std::string CallsJson(const DllRun& run) {
  std::ostringstream j;
  j << "[";
  for (std::size_t i = 0; i < run.calls.size(); ++i) {
    const CallOutcome& c = run.calls[i];
    const CallResult& r = c.result;
    // The optional string_view points into c.text, which outlives this expression because run is
    // held by reference.
    j << (i ? "," : "")
      << host_common::CalledRoutineJson(
             {c.parsed->text, c.address, r.eax, c.eax_in,
              c.text ? std::optional<std::string_view>(*c.text) : std::nullopt, r.esp_ok,
              r.callee_saved_ok, r.fault});
  }
  j << "]";
  return j.str();
}

void PrintJson(const Options& o, const DllRun& run) {
  std::ostringstream j;
  // Fields follow a fixed order. "image" appears only with --image, and "ok" is the inverse of
  // run.failed.
  j << "{\"dll\":" << JsonString(o.dll) << ",\"exe\":" << JsonString(o.config.exe_path);
  if (!o.image.empty()) j << ",\"image\":" << JsonString(o.image);
  j << ",\"loaded\":" << JsonBool(run.load.loaded)
    << ",\"base\":" << JsonString(Hex8(run.load.module.base))
    << ",\"error\":" << JsonString(run.load.error) << ",\"entry_result\":" << run.load.entry_result
    << ",\"instructions\":" << run.load.instructions << ",\"events\":" << EventsJson(run.process)
    << ",\"hooks\":[";
  for (std::size_t i = 0; i < run.hooks.size(); ++i)
    j << (i ? "," : "") << "{\"site\":" << JsonString(Hex8(run.hooks[i].site))
      << ",\"target\":" << JsonString(Hex8(run.hooks[i].target)) << "}";
  j << "],\"violations\":" << ViolationsJson(run.process) << ",\"calls\":" << CallsJson(run)
    << ",\"call_error\":" << JsonString(run.call_error)
    << ",\"console\":" << JsonString(run.process.ConsoleOutput())
    << ",\"host_memory\":" << JsonBool(run.host_memory) << ",\"ok\":" << JsonBool(!run.failed)
    << "}\n";
  std::cout << j.str();
}

void PrintCall(const CallOutcome& c) {
  const CallResult& r = c.result;
  // Problem() is asked for only when the call was not ok.
  std::cout << "call " << ConventionName(c.parsed->convention) << " " << Hex8(c.address) << ": eax "
            << Hex8(r.eax) << " (" << c.eax_in << ")"
            << (c.text ? ", text " + JsonString(*c.text) : "")
            << (r.ok() ? ", ok" : ", FAILED: " + r.Problem());
  // Each host routine the call reached is added to the same line.
  for (const HostCall& h : r.host_calls)
    std::cout << "; host routine " << Hex8(h.address) << " ecx " << Hex8(h.ecx);
  std::cout << "\n";
}

void PrintReadable(const Options& o, const DllRun& run) {
  const Process& process = run.process;
  std::cout << "hostsim: " << o.dll << " in " << o.config.exe_path
            << (o.image.empty() ? "" : " (its image " + o.image + ")") << "\n";
  // The load line needs a successful load, and the ERROR line is printed on its own test, so both
  // can appear.
  if (run.load.loaded)
    std::cout << "loaded at " << Hex8(run.load.module.base) << " (preferred "
              << Hex8(run.load.module.preferred_base) << "), entry returned "
              << run.load.entry_result << ", " << run.load.instructions << " instructions\n";
  if (!run.load.error.empty()) std::cout << "ERROR: " << run.load.error << "\n";
  std::cout << "events:" << (process.Events().empty() ? " none" : "") << "\n";
  for (const Event& e : process.Events()) std::cout << "  " << FormatEvent(process, e) << "\n";
  if (!run.hooks.empty()) std::cout << "hooks:\n";
  for (const JumpHook& h : run.hooks)
    std::cout << "  " << Hex8(h.site) << " -> " << DescribeAddress(process, h.target) << "\n";
  // The before/after image writes are listed only when --image gave the host an image.
  if (!o.image.empty()) ImageWrites(process);
  for (const CallOutcome& c : run.calls) PrintCall(c);
  if (!run.call_error.empty()) std::cout << "ERROR: " << run.call_error << "\n";
  std::cout << "violations:" << (process.Violations().empty() ? " none" : "") << "\n";
  for (const Violation& v : process.Violations()) std::cout << "  " << FormatViolation(v) << "\n";
  if (!process.ConsoleOutput().empty())
    std::cout << "console:\n" << process.ConsoleOutput() << "\n";
  std::cout << "result: " << run.verdict << (run.refused.empty() ? "" : " (" + run.refused + ")")
            << "\n";
}

}  // namespace

int PrintDllRun(const Options& o, const DllRun& run) {
  // Summary is checked first, although ParseOptions already rejects --json together with
  // --summary.
  if (o.summary) {
    PrintSummary(o, run);
  } else if (o.json) {
    PrintJson(o, run);
  } else {
    PrintReadable(o, run);
  }
  // Exit status 1 for a failed verdict and 0 otherwise, whichever format was printed.
  return run.failed ? 1 : 0;
}

int PrintProgramRun(const Options& o, const Process& process, const ProgramResult& run) {
  // A successful run keeps only the exit code's low 8 bits, so 256 gives 0 and 0x1FF gives 255. A
  // run that did not succeed gives kRunFailed (125).
  const int status = run.ok() ? static_cast<int>(run.exit_code & 0xFF) : kRunFailed;
  if (o.json) {
    std::ostringstream j;
    j << "{\"program\":" << JsonString(o.program) << ",\"exe\":" << JsonString(o.config.exe_path)
      << ",\"arguments\":[";
    for (std::size_t i = 0; i < o.config.arguments.size(); ++i)
      j << (i ? "," : "") << JsonString(o.config.arguments[i]);
    j << "],\"loaded\":" << JsonBool(run.loaded)
      << ",\"base\":" << JsonString(Hex8(run.module.base)) << ",\"error\":" << JsonString(run.error)
      << ",\"exited\":" << JsonBool(run.exited) << ",\"exit_code\":" << run.exit_code
      << ",\"instructions\":" << run.instructions
      << ",\"stdout\":" << JsonString(process.StandardOutput())
      << ",\"stderr\":" << JsonString(process.StandardError())
      << ",\"events\":" << EventsJson(process) << ",\"violations\":" << ViolationsJson(process)
      << ",\"ok\":" << JsonBool(run.ok()) << "}\n";
    std::cout << j.str();
    return status;
  }
  // Flushing stdout first keeps the program's output ahead of its stderr text when both reach one
  // terminal.
  std::cout << process.StandardOutput() << std::flush;
  std::cerr << process.StandardError();
  // hostsim's own error line comes after the program's stderr.
  if (!run.ok()) std::cerr << "hostsim: " << o.program << ": " << run.error << "\n";
  return status;
}

}  // namespace hostsim::cli
