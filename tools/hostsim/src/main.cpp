// hostsim: loads a plug-in DLL into an emulated host and reports what it did,
// or runs a 32-bit console program with its output and exit code. See kHelp.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "common/text.h"
#include "hostsim/hostsim.h"
#include "hostsim/layout.h"
#include "hostsim/report.h"
#include "pe/pe_image.h"

namespace {

using common::Hex8;
using hostsim::JsonString;

// Printed with kHelp for --help, and after the message of a text-mode usage error.
constexpr const char* kUsage =
    "usage: hostsim --dll PLUGIN.dll [--exe WINPATH] [--cwd DIR]\n"
    "               [--layout FILE|game|editor | --image PROGRAM.exe]\n"
    "               [--base ADDRESS] [--module-path-fails-from N]\n"
    "               [--call CONV:ADDRESS[:ecx=V][:arg=V]...]... [--json | --summary]\n"
    "       hostsim --run PROGRAM.exe [--exe WINPATH] [--cwd DIR] [--base ADDRESS] [--json]\n"
    "               [-- ARG...]\n"
    "       hostsim --help\n";

constexpr const char* kHelp =
    "\n"
    "hostsim runs Windows code of ours in an emulated 32-bit Windows process.\n"
    "\n"
    "With --dll it loads a plug-in DLL into an emulated game or editor, runs its\n"
    "start-up as Windows would (TLS callbacks, then DllMain with\n"
    "DLL_PROCESS_ATTACH), enters the routines --call names, and reports what the\n"
    "DLL did: protection changes, stores into host memory, message boxes, file\n"
    "opens, calls of host routines, and stores into pages that forbade them.\n"
    "\n"
    "With --run it runs a console program (an EXE): its arguments are those\n"
    "after --, its standard output and error go to hostsim's, its standard input\n"
    "is at end of file, its console holds two processes (as when started from a\n"
    "command prompt), and hostsim exits with its exit code.\n"
    "\n"
    "Options:\n"
    "  --dll PLUGIN.dll   the DLL to load (a Linux path).\n"
    "  --run PROGRAM.exe  the console program to run (a Linux path).\n"
    "  --exe WINPATH      the Windows path of the executable, as\n"
    "                     GetModuleFileName(NULL) reports it and the plug-ins tell\n"
    "                     the game from the editor by; default C:\\Games\\Colvane.exe\n"
    "                     with --dll, C:\\Tools\\PROGRAM.exe with --run.\n"
    "  --cwd DIR          the Linux folder behind the Windows current directory,\n"
    "                     which is the executable's folder: the program's relative\n"
    "                     paths (plugins\\season.dat) are read from here, ignoring\n"
    "                     case, and what it creates, writes, renames or deletes\n"
    "                     (datcheck --fix) lands here and nowhere else. It must\n"
    "                     exist. Default: no files at all with --dll (nothing can\n"
    "                     be written), the current folder with --run.\n"
    "  --layout FILE|game|editor\n"
    "                     the host's memory (--dll): a layout file, or the game's or\n"
    "                     the editor's shipped with hostsim (these two names always\n"
    "                     mean them: ./game is a file). Without one the process\n"
    "                     has no host memory and the summary says so instead of ok.\n"
    "  --image PROGRAM.exe\n"
    "                     the host's memory from the player's own executable (--dll),\n"
    "                     in place of a layout: its sections at their addresses with\n"
    "                     their protections and bytes; the report then shows each\n"
    "                     write into it with the bytes before and after. --exe\n"
    "                     defaults to C:\\Games\\ and its file name. A file that is not\n"
    "                     a sound 32-bit image is a usage error.\n"
    "  --base ADDRESS     load at this address instead of the preferred base, which\n"
    "                     makes the loader apply the image's relocations.\n"
    "  --module-path-fails-from N\n"
    "                     GetModuleFileName fails from its Nth call on (1 = first).\n"
    "  --call CONV:ADDRESS[:ecx=V][:arg=V]...\n"
    "                     after the start-up, call a routine (--dll; repeatable, in\n"
    "                     order): CONV is cdecl, stdcall or thiscall, ADDRESS a number\n"
    "                     (a hooked host routine, e.g. 0xEDBED0) or an export of the\n"
    "                     DLL; ecx= sets ECX, each arg= pushes one argument. A call\n"
    "                     must come back with ESP as its convention leaves it and\n"
    "                     EBX, ESI, EDI, EBP kept. The report gives EAX, whether it\n"
    "                     points into the DLL (dll) or elsewhere, and the UTF-16\n"
    "                     text there (a name the routine returned), if readable.\n"
    "  --json             print one JSON object instead of the readable report.\n"
    "  --summary          print one line per run (--dll).\n"
    "  --help, -h         this text.\n"
    "Numbers are decimal or 0x-hexadecimal.\n"
    "\n"
    "Layouts: text files, one directive a line, '#' starts a comment:\n"
    "  map ADDRESS LENGTH PROTECTION [FILL]      pages with a Windows protection\n"
    "                                            (0x20 execute-read, 0x04 read-write)\n"
    "  routine ADDRESS return VALUE [pop BYTES]  mov eax, VALUE; ret BYTES; each entry\n"
    "                                            is logged with its ECX\n"
    "  bytes ADDRESS HEX...                      initial bytes\n"
    "  watch ADDRESS                             log a call event when reached\n"
    "game maps every page the plug-ins touch in the game, editor those of the\n"
    "editor and its four number routines.\n"
    "\n"
    "Output (--dll): the load (base, entry result, instructions), every event in\n"
    "order, the jump hooks written (site -> target), each call's verdict, the\n"
    "violations, the writes into an --image (before -> after), what the DLL wrote\n"
    "to the console, and a result line. --summary:\n"
    "DLL: entry N, files F/N found, W host writes, H hooks, M messages, V\n"
    "violations: ok | FAILED (why) | no host memory (no --layout). A DLL that\n"
    "wrote nothing because every protection change it asked for was refused has\n"
    "FAILED. --json: one object with dll, exe, image (with --image), loaded, base,\n"
    "error, entry_result, instructions, events (writes with their bytes before),\n"
    "hooks, violations, calls (each with eax, eax_in: dll or elsewhere, and text:\n"
    "the UTF-16 text at EAX or null), call_error, console, host_memory, ok.\n"
    "Output (--run): the program's own; --json: one object with program, exe,\n"
    "arguments, loaded, base, error, exited, exit_code, instructions, stdout,\n"
    "stderr, events, violations, ok. The program writes CR LF line ends in text\n"
    "mode, as on Windows.\n"
    "\n"
    "Exit status: with --dll, 0 when all went well, 1 for a load failure, a fault,\n"
    "a store into a page that forbade it, a broken calling convention or every\n"
    "protection change refused; with --run, the program's exit code (its low 8\n"
    "bits), or 125 when it could not be loaded or faulted; 2 for a usage error (an\n"
    "unknown or repeated option, a missing --cwd folder, a missing file or a folder\n"
    "given as --dll, --run or --layout, an --image that is not a sound 32-bit\n"
    "image), reported as JSON with --json.\n";

// A command-line mistake: main turns it into exit status 2, and into JSON with "usage":true when
// --json was given, unlike other exceptions, which give status 1.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One --call as parsed; target stays text because a name that is not a number is looked up as an
// export only after the DLL has loaded.
struct CallSpec {
  std::string text;
  hostsim::Convention convention = hostsim::Convention::kCdecl;
  std::string target;  // number or export name
  std::uint32_t ecx = 0;
  // Tells ecx=0 from no ecx= at all; a given ECX sends even a cdecl or stdcall call through
  // Process::Call.
  bool has_ecx = false;
  std::vector<std::uint32_t> args;
};

// After ParseOptions exactly one of dll and program is set, and image and layout are never both
// set.
struct Options {
  std::string dll;
  std::string program;  // --run
  // Keeps an explicit --exe from being replaced by the defaults derived from --image or --run.
  bool exe_given = false;
  hostsim::Config config;
  std::string layout;
  std::string image;  // --image
  std::optional<std::uint32_t> base;
  std::vector<CallSpec> calls;
  bool json = false;
  bool summary = false;  // one line
};

// Base 0 lets stoull take decimal, 0x hexadecimal and leading-zero octal ("010" is 8); trailing
// text or a value above 0xFFFFFFFF fails, so "0x1g" and "-1" (which stoull wraps to a huge value)
// are usage errors, as are texts stoull throws on.
std::uint32_t ParseNumber(const std::string& text, const std::string& what) {
  try {
    std::size_t used = 0;
    const unsigned long long v = std::stoull(text, &used, 0);
    if (used == text.size() && v <= 0xFFFFFFFFull) return static_cast<std::uint32_t>(v);
  } catch (const std::exception&) {
  }
  throw UsageError("bad number for " + what + ": " + text);
}

// getline drops a trailing empty field but keeps inner ones: "a:b:" gives two parts, "a::b" three,
// and "" none.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// "thiscall:0xEDBED0:ecx=0x100:arg=1:arg=2" gives thiscall, target "0xEDBED0", ECX 0x100 and the
// arguments 1 then 2; a later ecx= replaces an earlier one, and a target cannot contain a colon.
CallSpec ParseCall(const std::string& text) {
  CallSpec spec;
  // The whole argument is kept for the report and the JSON.
  spec.text = text;
  const std::vector<std::string> parts = Split(text, ':');
  // Also catches an empty text and a bare convention with no address.
  if (parts.size() < 2) throw UsageError("--call wants CONV:ADDRESS[...]: " + text);
  if (parts[0] == "cdecl") {
    spec.convention = hostsim::Convention::kCdecl;
  } else if (parts[0] == "stdcall") {
    spec.convention = hostsim::Convention::kStdcall;
  } else if (parts[0] == "thiscall") {
    spec.convention = hostsim::Convention::kThiscall;
  } else {
    throw UsageError("unknown calling convention: " + parts[0]);
  }
  spec.target = parts[1];
  for (std::size_t i = 2; i < parts.size(); ++i) {
    if (parts[i].rfind("ecx=", 0) == 0) {
      spec.ecx = ParseNumber(parts[i].substr(4), "ecx");
      spec.has_ecx = true;
    } else if (parts[i].rfind("arg=", 0) == 0) {
      spec.args.push_back(ParseNumber(parts[i].substr(4), "arg"));
    } else {
      throw UsageError("unknown part of --call: " + parts[i]);
    }
  }
  return spec;
}

// stat follows symbolic links, so a link to a folder counts as a folder; a path stat cannot read
// is not one.
bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file the command line names: a folder or nothing at all there is a
// mistake of the command line; a damaged file is the load's failure.
void CheckFilePath(const std::string& option, const std::string& path) {
  if (IsDirectory(path)) throw UsageError(option + " names a folder, not a file: " + path);
  std::error_code ec;
  // With the error_code form a path whose existence cannot be determined counts as missing instead
  // of throwing.
  if (!std::filesystem::exists(path, ec)) throw UsageError(option + " " + path + ": no such file");
}

// True when --run comes before any --: the unknown options are then most
// likely the program's own.
bool RunsAProgram(int argc, char** argv) {
  // Only words before the first -- are looked at, since the rest belong to the program.
  for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i)
    if (std::string(argv[i]) == "--run") return true;
  return false;
}

// One pass from left to right; the checks that need every option, the exclusions and the --exe and
// --cwd defaults, run after the loop.
Options ParseOptions(int argc, char** argv) {
  Options o;
  std::vector<std::string> seen;
  bool cwd_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      // An option where the value should be means the value is missing.
      if (i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0)
        throw UsageError(a + " needs a value");
      return argv[++i];
    };
    // Options that take one value must come once.
    auto once = [&]() {
      if (std::find(seen.begin(), seen.end(), a) != seen.end())
        throw UsageError(a + " given more than once");
      seen.push_back(a);
    };
    if (a == "--") {
      // -- is refused unless --run came before it, since everything after it becomes the program's
      // arguments, even words that look like hostsim options.
      if (o.program.empty()) throw UsageError("arguments after -- need --run");
      o.config.arguments.assign(argv + i + 1, argv + argc);
      break;
    }
    if (a == "--dll" || a == "--run") {
      // The first test catches the same option twice, the second the other one: "--dll a --run b"
      // fails with the exclusion message.
      if (!(a == "--dll" ? o.dll : o.program).empty())
        throw UsageError(a + " given more than once");
      if (!o.dll.empty() || !o.program.empty())
        throw UsageError("--dll and --run exclude each other");
      (a == "--dll" ? o.dll : o.program) = value();
      // Checked at once, so a missing file stops parsing before later options are looked at.
      CheckFilePath(a, a == "--dll" ? o.dll : o.program);
    } else if (a == "--exe") {
      once();
      o.config.exe_path = value();
      o.exe_given = true;
    } else if (a == "--cwd") {
      once();
      o.config.cwd = value();
      cwd_given = true;
      // The folder must already exist; nothing here creates it.
      if (!IsDirectory(o.config.cwd.string()))
        throw UsageError("--cwd " + o.config.cwd.string() + " is not an existing folder");
    } else if (a == "--layout") {
      once();
      o.layout = value();
    } else if (a == "--image") {
      once();
      o.image = value();
    } else if (a == "--base") {
      once();
      o.base = ParseNumber(value(), "--base");
    } else if (a == "--module-path-fails-from") {
      once();
      // Zero leaves the failures off, since NextModulePathFails counts this setting only when it
      // is positive.
      o.config.module_path_fails_from = static_cast<int>(ParseNumber(value(), a));
    } else if (a == "--call") {
      o.calls.push_back(ParseCall(value()));
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--summary") {
      o.summary = true;
    } else if (RunsAProgram(argc, argv)) {
      throw UsageError("unknown option: " + a + " (the program's own arguments go after --: " +
                       "hostsim --run PROGRAM.exe -- " + a + " ...)");
    } else {
      throw UsageError("unknown option: " + a);
    }
  }
  // The duplicate checks above leave at most one of --dll and --run, so this makes exactly one.
  if (o.dll.empty() && o.program.empty()) throw UsageError("--dll or --run is required");
  if (o.json && o.summary) throw UsageError("--json and --summary exclude each other");
  if (!o.image.empty() && !o.layout.empty())
    throw UsageError("--image and --layout exclude each other");
  if (!o.image.empty() && !o.exe_given)
    o.config.exe_path = "C:\\Games\\" + std::filesystem::path(o.image).filename().string();
  if (!o.program.empty()) {
    // --json is the only output option --run accepts.
    if (!o.layout.empty() || !o.image.empty() || !o.calls.empty() || o.summary)
      throw UsageError("--layout, --image, --call and --summary go with --dll, not --run");
    if (!o.exe_given)
      o.config.exe_path = "C:\\Tools\\" + std::filesystem::path(o.program).filename().string();
    // With --dll, an unset --cwd leaves Config's own cwd in place.
    if (!cwd_given) o.config.cwd = std::filesystem::current_path();
  }
  return o;
}

// "game" and "editor" always name the shipped layouts, whatever the current
// folder holds; a file of that name is ./game.
std::filesystem::path LayoutPath(const std::string& name) {
  // The shipped layouts come from the HOSTSIM_LAYOUT_DIR directory and are not checked here; any
  // other name must be an existing file, so "./game" reads a file called game.
  if (name == "game" || name == "editor")
    return std::filesystem::path(HOSTSIM_LAYOUT_DIR) / (name + ".layout");
  if (IsDirectory(name)) throw UsageError("--layout names a folder, not a file: " + name);
  std::error_code ec;
  if (!std::filesystem::exists(name, ec)) throw UsageError("no layout file " + name);
  return name;
}

// The result of one --call; spec points into Options::calls, which outlives every outcome in
// RunDll.
struct CallOutcome {
  const CallSpec* spec = nullptr;
  std::uint32_t address = 0;
  hostsim::CallResult result;
  const char* eax_in = "elsewhere";  // "dll" or "elsewhere"
  std::optional<std::string> text;   // the UTF-16 text at EAX, when readable
};

const char* ConventionName(hostsim::Convention c) {
  switch (c) {
    case hostsim::Convention::kCdecl:
      return "cdecl";
    case hostsim::Convention::kStdcall:
      return "stdcall";
    case hostsim::Convention::kThiscall:
      return "thiscall";
  }
  // Reached only for a value outside the three named conventions.
  return "?";
}

std::string EventsJson(const hostsim::Process& process) {
  std::string j = "[";
  for (std::size_t i = 0; i < process.Events().size(); ++i)
    j += (i ? "," : "") + hostsim::EventToJson(process.Events()[i]);
  return j + "]";
}

std::string ViolationsJson(const hostsim::Process& process) {
  std::ostringstream j;
  j << "[";
  for (std::size_t i = 0; i < process.Violations().size(); ++i) {
    const hostsim::Violation& v = process.Violations()[i];
    // Address, protection and from go out as hex strings through Hex8, size as a plain number.
    j << (i ? "," : "") << "{\"address\":" << JsonString(Hex8(v.address)) << ",\"size\":" << v.size
      << ",\"protection\":" << JsonString(Hex8(v.protection))
      << ",\"from\":" << JsonString(Hex8(v.from)) << ",\"by\":" << JsonString(v.by) << "}";
  }
  j << "]";
  return j.str();
}

// Each write into the program's image: its bytes before and after, and for
// four bytes the numbers they hold.
void ImageWrites(const hostsim::Process& process) {
  std::cout << "image writes (before -> after):\n";
  for (const hostsim::Event& e : process.EventsOf(hostsim::EventType::kWrite)) {
    std::cout << "  " << Hex8(e.address) << "  " << common::HexBytes(e.before) << " -> "
              << common::HexBytes(e.bytes);
    // Only a four-byte write with four bytes before gets the pair of signed little-endian words:
    // 01 00 00 00 -> FF FF FF FF adds "(1 -> -1)".
    if (e.bytes.size() == 4 && e.before.size() == 4)
      std::cout << "  (" << static_cast<std::int32_t>(common::LoadLe32(e.before.data())) << " -> "
                << static_cast<std::int32_t>(common::LoadLe32(e.bytes.data())) << ")";
    std::cout << "\n";
  }
}

// The DLL asked for protection changes and got none, and stored nothing.
bool EveryLiftRefused(const hostsim::Process& process) {
  int asked = 0, granted = 0;
  for (const hostsim::Event& e : process.Events()) {
    // Any write, earlier or later than the protection requests, means the DLL did store something,
    // so the answer is false.
    if (e.type == hostsim::EventType::kWrite) return false;
    if (e.type != hostsim::EventType::kProtect) continue;
    ++asked;
    granted += e.ok ? 1 : 0;
  }
  // No protection request at all also gives false, so a DLL that never asked is not flagged.
  return asked > 0 && granted == 0;
}

// Host memory is built before the DLL loads because its start-up may already patch it; then come
// the calls, the verdict and one of three outputs.
int RunDll(const Options& o) {
  hostsim::Process process(o.config);
  if (!o.layout.empty())
    hostsim::ApplyLayout(process, hostsim::ReadLayoutFile(LayoutPath(o.layout)));
  if (!o.image.empty()) {
    // A file that is not a program hostsim can map is the command line's
    // mistake, as a missing folder is.
    try {
      // Errors reading or mapping the image become usage errors (status 2); any other exception
      // reaches main as status 1.
      process.MapImage(pe::ReadFileBytes(o.image));
    } catch (const pe::PeError& e) {
      throw UsageError("--image " + o.image + ": " + e.what());
    } catch (const std::invalid_argument& e) {
      throw UsageError("--image " + o.image + ": " + e.what());
    }
  }
  const bool host_memory = !o.layout.empty() || !o.image.empty();
  // A failed load does not throw: its error is kept in load and reported with everything else.
  const hostsim::LoadResult load = process.LoadDll(o.dll, o.base);

  std::vector<CallOutcome> calls;
  std::string call_error;
  // The calls run only after a successful load, in command-line order and in the same process, so
  // each sees what earlier ones changed.
  if (load.ok()) {
    for (const CallSpec& spec : o.calls) {
      CallOutcome outcome;
      outcome.spec = &spec;
      try {
        // A target that is not a number, or a number above 32 bits, is tried as an export name,
        // and 0 counts as no such export.
        outcome.address = ParseNumber(spec.target, "address");
      } catch (const UsageError&) {
        outcome.address = process.ExportAddress(load.module.base, spec.target);
        if (outcome.address == 0) {
          call_error = load.module.name + " exports no " + spec.target;
          // The first unknown export ends the remaining calls; outcomes already gathered are still
          // reported.
          break;
        }
      }
      const std::uint32_t ecx = spec.has_ecx ? spec.ecx : 0;
      // Thiscall or a given ecx= goes through Process::Call, with ECX 0 when none was given; other
      // calls use the plain cdecl and stdcall helpers.
      outcome.result = spec.convention == hostsim::Convention::kThiscall || spec.has_ecx
                           ? process.Call(spec.convention, outcome.address, ecx, spec.args)
                           : (spec.convention == hostsim::Convention::kCdecl
                                  ? process.CallCdecl(outcome.address, spec.args)
                                  : process.CallStdcall(outcome.address, spec.args));
      outcome.eax_in = hostsim::ReturnedAddressPlace(process, load.module.base, outcome.result.eax);
      // The text at EAX is read only when the call did not fault.
      if (outcome.result.fault.empty())
        outcome.text = hostsim::ReturnedText(process, outcome.result.eax);
      calls.push_back(std::move(outcome));
    }
  }
  const std::vector<hostsim::JumpHook> hooks = hostsim::FindJumpHooks(process.Events());
  // failed covers a load error, any violation from start-up or calls, an unknown export and each
  // call whose result is not ok.
  bool failed = !load.ok() || !process.Violations().empty() || !call_error.empty();
  for (const CallOutcome& c : calls) failed = failed || !c.result.ok();
  // A DLL whose every lift was refused wrote nothing it meant to: the host
  // memory is not what it expected (a layout of another program, or none).
  std::string refused;
  // Only with host memory does a refusal count, since without it the DLL had nothing real to
  // change.
  if (host_memory && EveryLiftRefused(process)) {
    failed = true;
    refused = "every protection change was refused; nothing was written";
  }
  // Without host memory nothing could be patched: not a failure, not an ok.
  const std::string verdict = failed        ? "FAILED"
                              : host_memory ? "ok"
                                            : "no host memory (no --layout)";

  if (o.summary) {
    // files counts file events and found those marked ok; writes counts every host write event.
    int files = 0, found = 0, writes = 0, messages = 0;
    std::string first_message;
    for (const hostsim::Event& e : process.Events()) {
      if (e.type == hostsim::EventType::kFile) {
        ++files;
        found += e.ok ? 1 : 0;
      }
      if (e.type == hostsim::EventType::kWrite) ++writes;
      // messages++ == 0 holds only for the first message, so first_message keeps the earliest text
      // while messages goes on counting.
      if (e.type == hostsim::EventType::kMessage && messages++ == 0) first_message = e.text;
    }
    // A line reads like "plugin.dll: entry 1, files 1/2 found, 3 host writes, 1 hooks, 0 messages,
    // 0 violations: ok", with any reasons in parentheses after it.
    std::cout << std::filesystem::path(o.dll).filename().string() << ": entry " << load.entry_result
              << ", files " << found << "/" << files << " found, " << writes << " host writes, "
              << hooks.size() << " hooks, " << messages << " messages"
              << (first_message.empty() ? "" : " (" + JsonString(first_message) + ")") << ", "
              << process.Violations().size() << " violations: " << verdict;
    if (!load.error.empty()) std::cout << " (" << load.error << ")";
    if (!call_error.empty()) std::cout << " (" << call_error << ")";
    if (!refused.empty()) std::cout << " (" << refused << ")";
    std::cout << "\n";
    return failed ? 1 : 0;
  }
  if (o.json) {
    std::ostringstream j;
    j << "{\"dll\":" << JsonString(o.dll) << ",\"exe\":" << JsonString(o.config.exe_path);
    if (!o.image.empty()) j << ",\"image\":" << JsonString(o.image);
    // loaded, base, error and the rest are written even for a failed load, so the object has the
    // same keys every time.
    j << ",\"loaded\":" << (load.loaded ? "true" : "false")
      << ",\"base\":" << JsonString(Hex8(load.module.base))
      << ",\"error\":" << JsonString(load.error) << ",\"entry_result\":" << load.entry_result
      << ",\"instructions\":" << load.instructions << ",\"events\":" << EventsJson(process)
      << ",\"hooks\":[";
    for (std::size_t i = 0; i < hooks.size(); ++i)
      j << (i ? "," : "") << "{\"site\":" << JsonString(Hex8(hooks[i].site))
        << ",\"target\":" << JsonString(Hex8(hooks[i].target)) << "}";
    j << "],\"violations\":" << ViolationsJson(process) << ",\"calls\":[";
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const hostsim::CallResult& r = calls[i].result;
      // Each call gives its --call text, the address entered, EAX and where it points, the text or
      // null, the two register checks and the fault.
      j << (i ? "," : "") << "{\"call\":" << JsonString(calls[i].spec->text)
        << ",\"address\":" << JsonString(Hex8(calls[i].address))
        << ",\"eax\":" << JsonString(Hex8(r.eax)) << ",\"eax_in\":" << JsonString(calls[i].eax_in)
        << ",\"text\":" << (calls[i].text ? JsonString(*calls[i].text) : "null")
        << ",\"esp_ok\":" << (r.esp_ok ? "true" : "false")
        << ",\"callee_saved_ok\":" << (r.callee_saved_ok ? "true" : "false")
        << ",\"fault\":" << JsonString(r.fault) << "}";
    }
    j << "],\"call_error\":" << JsonString(call_error)
      << ",\"console\":" << JsonString(process.ConsoleOutput())
      << ",\"host_memory\":" << (host_memory ? "true" : "false")
      << ",\"ok\":" << (failed ? "false" : "true") << "}\n";
    std::cout << j.str();
    return failed ? 1 : 0;
  }

  std::cout << "hostsim: " << o.dll << " in " << o.config.exe_path
            << (o.image.empty() ? "" : " (its image " + o.image + ")") << "\n";
  // The load line needs only loaded and the ERROR line only an error, so both can appear together.
  if (load.loaded)
    std::cout << "loaded at " << Hex8(load.module.base) << " (preferred "
              << Hex8(load.module.preferred_base) << "), entry returned " << load.entry_result
              << ", " << load.instructions << " instructions\n";
  if (!load.error.empty()) std::cout << "ERROR: " << load.error << "\n";
  // "events: none" when empty, else one formatted line per event in the order they happened.
  std::cout << "events:" << (process.Events().empty() ? " none" : "") << "\n";
  for (const hostsim::Event& e : process.Events())
    std::cout << "  " << hostsim::FormatEvent(process, e) << "\n";
  if (!hooks.empty()) std::cout << "hooks:\n";
  for (const hostsim::JumpHook& h : hooks)
    std::cout << "  " << Hex8(h.site) << " -> " << hostsim::DescribeAddress(process, h.target)
              << "\n";
  if (!o.image.empty()) ImageWrites(process);
  for (const CallOutcome& c : calls) {
    const hostsim::CallResult& r = c.result;
    std::cout << "call " << ConventionName(c.spec->convention) << " " << Hex8(c.address) << ": eax "
              << Hex8(r.eax) << " (" << c.eax_in << ")"
              << (c.text ? ", text " + JsonString(*c.text) : "")
              << (r.ok() ? ", ok" : ", FAILED: " + r.Problem());
    // Each host routine the call reached is appended with the ECX it got.
    for (const hostsim::HostCall& h : r.host_calls)
      std::cout << "; host routine " << Hex8(h.address) << " ecx " << Hex8(h.ecx);
    std::cout << "\n";
  }
  if (!call_error.empty()) std::cout << "ERROR: " << call_error << "\n";
  std::cout << "violations:" << (process.Violations().empty() ? " none" : "") << "\n";
  for (const hostsim::Violation& v : process.Violations())
    std::cout << "  " << hostsim::FormatViolation(v) << "\n";
  if (!process.ConsoleOutput().empty())
    std::cout << "console:\n" << process.ConsoleOutput() << "\n";
  std::cout << "result: " << verdict << (refused.empty() ? "" : " (" + refused + ")") << "\n";
  return failed ? 1 : 0;
}

// The program could not be loaded or faulted: not an exit code of its own.
constexpr int kRunFailed = 125;

int RunProgram(const Options& o) {
  hostsim::Process process(o.config);
  // The captured standard output and error are printed only after RunProgram returns.
  const hostsim::ProgramResult run = process.RunProgram(o.program, o.base);
  // Only the low 8 bits survive, as for a real process status: exit code 256 gives 0 and
  // 0xFFFFFFFF gives 255; a run that did not succeed gives 125.
  const int status = run.ok() ? static_cast<int>(run.exit_code & 0xFF) : kRunFailed;
  if (o.json) {
    std::ostringstream j;
    j << "{\"program\":" << JsonString(o.program) << ",\"exe\":" << JsonString(o.config.exe_path)
      << ",\"arguments\":[";
    for (std::size_t i = 0; i < o.config.arguments.size(); ++i)
      j << (i ? "," : "") << JsonString(o.config.arguments[i]);
    j << "],\"loaded\":" << (run.loaded ? "true" : "false")
      << ",\"base\":" << JsonString(Hex8(run.module.base)) << ",\"error\":" << JsonString(run.error)
      << ",\"exited\":" << (run.exited ? "true" : "false") << ",\"exit_code\":" << run.exit_code
      << ",\"instructions\":" << run.instructions
      << ",\"stdout\":" << JsonString(process.StandardOutput())
      << ",\"stderr\":" << JsonString(process.StandardError())
      << ",\"events\":" << EventsJson(process) << ",\"violations\":" << ViolationsJson(process)
      << ",\"ok\":" << (run.ok() ? "true" : "false") << "}\n";
    std::cout << j.str();
    return status;
  }
  // Standard output is flushed before standard error is written, so on a shared terminal the
  // program's output comes first.
  std::cout << process.StandardOutput() << std::flush;
  std::cerr << process.StandardError();
  // The reason a run failed goes to standard error after the program's own output.
  if (!run.ok()) std::cerr << "hostsim: " << o.program << ": " << run.error << "\n";
  return status;
}

}  // namespace

// --help and --json are found before parsing, up to the first --, so help works among otherwise
// bad options and even a parse failure is reported as JSON.
int main(int argc, char** argv) {
  bool json = false;
  for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage << kHelp;
      return 0;
    }
    json = json || a == "--json";
  }
  try {
    const Options options = ParseOptions(argc, argv);
    // An empty program means --dll, which ParseOptions has then ensured.
    return options.program.empty() ? RunDll(options) : RunProgram(options);
  } catch (const UsageError& e) {
    // Usage errors give status 2; text mode repeats kUsage after the message.
    if (json)
      std::cout << "{\"error\":" << JsonString(e.what()) << ",\"usage\":true,\"ok\":false}\n";
    else
      std::cerr << "hostsim: " << e.what() << "\n" << kUsage;
    return 2;
  } catch (const std::exception& e) {
    // Any other standard exception gives status 1 and no usage text.
    if (json)
      std::cout << "{\"error\":" << JsonString(e.what()) << ",\"ok\":false}\n";
    else
      std::cerr << "hostsim: " << e.what() << "\n";
    return 1;
  }
}
