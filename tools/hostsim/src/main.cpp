// hostsim: loads a plug-in DLL into an emulated host and reports what it did.
// Exit status: 0 all went well, 1 a fault / violation / broken calling
// convention, 2 a usage error.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "hostsim/hostsim.h"
#include "hostsim/layout.h"
#include "hostsim/report.h"

namespace {

using common::Hex8;

constexpr const char* kUsage =
    "usage: hostsim --dll PATH [--exe 'C:\\Games\\Colvane.exe'] [--cwd DIR]\n"
    "               [--layout FILE|game|editor] [--base 0xADDRESS]\n"
    "               [--module-path-fails-from N] [--call CONV:ADDRESS[:ecx=V][:arg=V]...]...\n"
    "               [--json | --summary]\n"
    "  CONV is cdecl, stdcall or thiscall; ADDRESS a number or an export of the DLL.\n";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct CallSpec {
  std::string text;
  hostsim::Convention convention = hostsim::Convention::kCdecl;
  std::string target;  // number or export name
  std::uint32_t ecx = 0;
  bool has_ecx = false;
  std::vector<std::uint32_t> args;
};

struct Options {
  std::string dll;
  hostsim::Config config;
  std::string layout;
  std::optional<std::uint32_t> base;
  std::vector<CallSpec> calls;
  bool json = false;
  bool summary = false;  // one line
};

std::uint32_t ParseNumber(const std::string& text, const std::string& what) {
  try {
    std::size_t used = 0;
    const unsigned long long v = std::stoull(text, &used, 0);
    if (used == text.size() && v <= 0xFFFFFFFFull) return static_cast<std::uint32_t>(v);
  } catch (const std::exception&) {
  }
  throw UsageError("bad number for " + what + ": " + text);
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

CallSpec ParseCall(const std::string& text) {
  CallSpec spec;
  spec.text = text;
  const std::vector<std::string> parts = Split(text, ':');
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

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError(a + " needs a value");
      return argv[++i];
    };
    if (a == "--dll") {
      o.dll = value();
    } else if (a == "--exe") {
      o.config.exe_path = value();
    } else if (a == "--cwd") {
      o.config.cwd = value();
    } else if (a == "--layout") {
      o.layout = value();
    } else if (a == "--base") {
      o.base = ParseNumber(value(), "--base");
    } else if (a == "--module-path-fails-from") {
      o.config.module_path_fails_from = static_cast<int>(ParseNumber(value(), a));
    } else if (a == "--call") {
      o.calls.push_back(ParseCall(value()));
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--summary") {
      o.summary = true;
    } else if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else {
      throw UsageError("unknown option: " + a);
    }
  }
  if (o.dll.empty()) throw UsageError("--dll is required");
  return o;
}

// "game" and "editor" name the shipped layouts.
std::filesystem::path LayoutPath(const std::string& name) {
  std::filesystem::path path(name);
  if (std::filesystem::exists(path)) return path;
  const std::filesystem::path shipped =
      std::filesystem::path(HOSTSIM_LAYOUT_DIR) / (name + ".layout");
  if (name.find('/') == std::string::npos && std::filesystem::exists(shipped)) return shipped;
  throw UsageError("no layout file " + name);
}

struct CallOutcome {
  const CallSpec* spec = nullptr;
  std::uint32_t address = 0;
  hostsim::CallResult result;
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
  return "?";
}

int Run(const Options& o) {
  hostsim::Process process(o.config);
  if (!o.layout.empty())
    hostsim::ApplyLayout(process, hostsim::ReadLayoutFile(LayoutPath(o.layout)));
  const hostsim::LoadResult load = process.LoadDll(o.dll, o.base);

  std::vector<CallOutcome> calls;
  std::string call_error;
  if (load.ok()) {
    for (const CallSpec& spec : o.calls) {
      CallOutcome outcome;
      outcome.spec = &spec;
      try {
        outcome.address = ParseNumber(spec.target, "address");
      } catch (const UsageError&) {
        outcome.address = process.ExportAddress(load.module.base, spec.target);
        if (outcome.address == 0) {
          call_error = load.module.name + " exports no " + spec.target;
          break;
        }
      }
      const std::uint32_t ecx = spec.has_ecx ? spec.ecx : 0;
      outcome.result = spec.convention == hostsim::Convention::kThiscall || spec.has_ecx
                           ? process.Call(spec.convention, outcome.address, ecx, spec.args)
                           : (spec.convention == hostsim::Convention::kCdecl
                                  ? process.CallCdecl(outcome.address, spec.args)
                                  : process.CallStdcall(outcome.address, spec.args));
      calls.push_back(std::move(outcome));
    }
  }
  const std::vector<hostsim::JumpHook> hooks = hostsim::FindJumpHooks(process.Events());
  bool failed = !load.ok() || !process.Violations().empty() || !call_error.empty();
  for (const CallOutcome& c : calls) failed = failed || !c.result.ok();

  if (o.summary) {
    int files = 0, found = 0, writes = 0, messages = 0;
    std::string first_message;
    for (const hostsim::Event& e : process.Events()) {
      if (e.type == hostsim::EventType::kFile) {
        ++files;
        found += e.ok ? 1 : 0;
      }
      if (e.type == hostsim::EventType::kWrite) ++writes;
      if (e.type == hostsim::EventType::kMessage && messages++ == 0) first_message = e.text;
    }
    std::cout << std::filesystem::path(o.dll).filename().string() << ": entry " << load.entry_result
              << ", files " << found << "/" << files << " found, " << writes << " host writes, "
              << hooks.size() << " hooks, " << messages << " messages"
              << (first_message.empty() ? "" : " (" + hostsim::JsonString(first_message) + ")")
              << ", " << process.Violations().size()
              << " violations: " << (failed ? "FAILED" : "ok");
    if (!load.error.empty()) std::cout << " (" << load.error << ")";
    if (!call_error.empty()) std::cout << " (" << call_error << ")";
    std::cout << "\n";
    return failed ? 1 : 0;
  }
  if (o.json) {
    std::ostringstream j;
    j << "{\"dll\":" << hostsim::JsonString(o.dll)
      << ",\"exe\":" << hostsim::JsonString(o.config.exe_path)
      << ",\"loaded\":" << (load.loaded ? "true" : "false")
      << ",\"base\":" << hostsim::JsonString(Hex8(load.module.base))
      << ",\"error\":" << hostsim::JsonString(load.error)
      << ",\"entry_result\":" << load.entry_result << ",\"instructions\":" << load.instructions
      << ",\"events\":[";
    for (std::size_t i = 0; i < process.Events().size(); ++i)
      j << (i ? "," : "") << hostsim::EventToJson(process.Events()[i]);
    j << "],\"hooks\":[";
    for (std::size_t i = 0; i < hooks.size(); ++i)
      j << (i ? "," : "") << "{\"site\":" << hostsim::JsonString(Hex8(hooks[i].site))
        << ",\"target\":" << hostsim::JsonString(Hex8(hooks[i].target)) << "}";
    j << "],\"violations\":[";
    for (std::size_t i = 0; i < process.Violations().size(); ++i) {
      const hostsim::Violation& v = process.Violations()[i];
      j << (i ? "," : "") << "{\"address\":" << hostsim::JsonString(Hex8(v.address))
        << ",\"size\":" << v.size << ",\"protection\":" << hostsim::JsonString(Hex8(v.protection))
        << ",\"from\":" << hostsim::JsonString(Hex8(v.from))
        << ",\"by\":" << hostsim::JsonString(v.by) << "}";
    }
    j << "],\"calls\":[";
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const hostsim::CallResult& r = calls[i].result;
      j << (i ? "," : "") << "{\"call\":" << hostsim::JsonString(calls[i].spec->text)
        << ",\"address\":" << hostsim::JsonString(Hex8(calls[i].address))
        << ",\"eax\":" << hostsim::JsonString(Hex8(r.eax))
        << ",\"esp_ok\":" << (r.esp_ok ? "true" : "false")
        << ",\"callee_saved_ok\":" << (r.callee_saved_ok ? "true" : "false")
        << ",\"fault\":" << hostsim::JsonString(r.fault) << "}";
    }
    j << "],\"call_error\":" << hostsim::JsonString(call_error)
      << ",\"console\":" << hostsim::JsonString(process.ConsoleOutput())
      << ",\"ok\":" << (failed ? "false" : "true") << "}\n";
    std::cout << j.str();
    return failed ? 1 : 0;
  }

  std::cout << "hostsim: " << o.dll << " in " << o.config.exe_path << "\n";
  if (load.loaded)
    std::cout << "loaded at " << Hex8(load.module.base) << " (preferred "
              << Hex8(load.module.preferred_base) << "), entry returned " << load.entry_result
              << ", " << load.instructions << " instructions\n";
  if (!load.error.empty()) std::cout << "ERROR: " << load.error << "\n";
  std::cout << "events:" << (process.Events().empty() ? " none" : "") << "\n";
  for (const hostsim::Event& e : process.Events())
    std::cout << "  " << hostsim::FormatEvent(process, e) << "\n";
  if (!hooks.empty()) std::cout << "hooks:\n";
  for (const hostsim::JumpHook& h : hooks)
    std::cout << "  " << Hex8(h.site) << " -> " << hostsim::DescribeAddress(process, h.target)
              << "\n";
  for (const CallOutcome& c : calls) {
    const hostsim::CallResult& r = c.result;
    std::cout << "call " << ConventionName(c.spec->convention) << " " << Hex8(c.address) << ": eax "
              << Hex8(r.eax) << (r.ok() ? ", ok" : ", FAILED: " + r.Problem());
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
  std::cout << (failed ? "result: FAILED" : "result: ok") << "\n";
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = ParseOptions(argc, argv);
    return Run(options);
  } catch (const UsageError& e) {
    std::cerr << "hostsim: " << e.what() << "\n" << kUsage;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "hostsim: " << e.what() << "\n";
    return 1;
  }
}
