// The hostsim program's parts and what passes between them: the command
// line's options, a DLL run's outcome, and the steps main takes (parse the
// options, run, print the report).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_common/call_grammar.h"
#include "hostsim/hostsim.h"
#include "hostsim/report.h"

namespace hostsim::cli {

// A mistake of the command line: exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

extern const char* const kUsage;  // the synopsis
extern const char* const kHelp;   // the rest of --help

struct Options {
  std::string dll;
  std::string program;  // --run
  bool exe_given = false;
  Config config;
  std::string layout;
  std::string image;  // --image
  std::optional<std::uint32_t> base;
  std::vector<host_common::ParsedCall> calls;
  bool json = false;
  bool summary = false;  // one line
};

// Reads the command line; throws UsageError.
Options ParseOptions(int argc, char** argv);
// The layout file --layout names: "game" and "editor" are the shipped ones.
std::filesystem::path LayoutPath(const std::string& name);

struct CallOutcome {
  const host_common::ParsedCall* parsed = nullptr;
  std::uint32_t address = 0;
  CallResult result;
  const char* eax_in = "elsewhere";  // "dll" or "elsewhere"
  std::optional<std::string> text;   // the UTF-16 text at EAX, when readable
};

// What a DLL did in its host, and the verdict on it.
struct DllRun {
  explicit DllRun(const Config& config) : process(config) {}
  Process process;
  bool host_memory = false;  // a layout or an image
  LoadResult load;
  std::vector<CallOutcome> calls;
  std::string call_error;  // a --call naming no export
  std::vector<JumpHook> hooks;
  std::string refused;  // why a run without failures failed: every lift refused, or the
                        // emulated heap refused what Windows would give
  bool failed = false;
  std::string verdict;  // "ok", "FAILED" or "no host memory (no --layout)"
};

// Loads the DLL into the host the options describe, makes the calls and
// judges the run; throws UsageError for an --image it cannot map.
DllRun RunDll(const Options& o);
// Prints a DLL run as the options ask (one line, JSON or readable); the exit
// status.
int PrintDllRun(const Options& o, const DllRun& run);
// Runs the console program and prints its output (or JSON); the exit status.
int RunProgram(const Options& o);
// Prints a program's run: its output, or one JSON object; its exit status
// (its exit code's low 8 bits, or kRunFailed).
int PrintProgramRun(const Options& o, const Process& process, const ProgramResult& run);
// The program could not be loaded or faulted: not an exit code of its own.
inline constexpr int kRunFailed = 125;

}  // namespace hostsim::cli
