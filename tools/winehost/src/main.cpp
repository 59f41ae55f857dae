// winehost: loads a plug-in DLL into a host laid out from hostsim's layout
// files, under a real Windows API (Wine), and prints one JSON object in
// hostsim's vocabulary. Exit status: 0 all went well, 1 the DLL did not load
// or a call faulted, 2 a usage or set-up error.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/text.h"
#include "winehost.h"

namespace {

using winehost::Convention;

constexpr const char* kUsage =
    "usage: winehost --dll PATH [--layout FILE]... [--occupy-preferred-base]\n"
    "                [--call CONV:ADDRESS[:ecx=V][:arg=V]...]... [--bytes ADDRESS:HEX]...\n"
    "                [--routine ADDRESS:VALUE[:pop=N]]...\n"
    "  After the load, --call, --bytes and --routine run in the order given.\n";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What to do after the load, in command-line order.
struct Action {
  enum Kind { kCall, kBytes, kRoutine } kind = kCall;
  std::string text;  // as given
  Convention convention = Convention::kCdecl;
  std::uint32_t address = 0, ecx = 0, value = 0;
  std::uint16_t pop = 0;
  std::vector<std::uint32_t> args;
  std::vector<std::uint8_t> bytes;
};

struct Options {
  std::string dll;
  std::vector<std::string> layouts;
  bool occupy_preferred_base = false;
  std::vector<Action> actions;
};

std::uint32_t Number(const std::string& text, const std::string& what) {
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

// The same CONV:ADDRESS[:ecx=V][:arg=V]... as hostsim's --call; as there, ECX
// is 0xECECECEC for cdecl and stdcall calls that do not give it.
Action ParseCall(const std::string& text) {
  Action a;
  a.kind = Action::kCall;
  a.text = text;
  const std::vector<std::string> parts = Split(text, ':');
  if (parts.size() < 2) throw UsageError("--call wants CONV:ADDRESS[...]: " + text);
  if (parts[0] == "cdecl") {
    a.convention = Convention::kCdecl;
  } else if (parts[0] == "stdcall") {
    a.convention = Convention::kStdcall;
  } else if (parts[0] == "thiscall") {
    a.convention = Convention::kThiscall;
  } else {
    throw UsageError("unknown calling convention: " + parts[0]);
  }
  a.address = Number(parts[1], "address");
  a.ecx = a.convention == Convention::kThiscall ? 0 : 0xECECECEC;
  for (std::size_t i = 2; i < parts.size(); ++i) {
    if (parts[i].rfind("ecx=", 0) == 0) {
      a.ecx = Number(parts[i].substr(4), "ecx");
    } else if (parts[i].rfind("arg=", 0) == 0) {
      a.args.push_back(Number(parts[i].substr(4), "arg"));
    } else {
      throw UsageError("unknown part of --call: " + parts[i]);
    }
  }
  return a;
}

Action ParseBytes(const std::string& text) {
  Action a;
  a.kind = Action::kBytes;
  a.text = text;
  const std::vector<std::string> parts = Split(text, ':');
  if (parts.size() != 2 || parts[1].size() % 2 != 0)
    throw UsageError("--bytes wants ADDRESS:HEX: " + text);
  a.address = Number(parts[0], "address");
  for (std::size_t i = 0; i < parts[1].size(); i += 2)
    a.bytes.push_back(static_cast<std::uint8_t>(Number("0x" + parts[1].substr(i, 2), "byte")));
  return a;
}

Action ParseRoutine(const std::string& text) {
  Action a;
  a.kind = Action::kRoutine;
  a.text = text;
  const std::vector<std::string> parts = Split(text, ':');
  if (parts.size() != 2 && !(parts.size() == 3 && parts[2].rfind("pop=", 0) == 0))
    throw UsageError("--routine wants ADDRESS:VALUE[:pop=N]: " + text);
  a.address = Number(parts[0], "address");
  a.value = Number(parts[1], "value");
  if (parts.size() == 3) a.pop = static_cast<std::uint16_t>(Number(parts[2].substr(4), "pop"));
  return a;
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
    } else if (a == "--layout") {
      o.layouts.push_back(value());
    } else if (a == "--occupy-preferred-base") {
      o.occupy_preferred_base = true;
    } else if (a == "--call") {
      o.actions.push_back(ParseCall(value()));
    } else if (a == "--bytes") {
      o.actions.push_back(ParseBytes(value()));
    } else if (a == "--routine") {
      o.actions.push_back(ParseRoutine(value()));
    } else {
      throw UsageError("unknown option: " + a);
    }
  }
  if (o.dll.empty()) throw UsageError("--dll is required");
  return o;
}

// ---- JSON, as hostsim prints it ----

std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(v));
  return text;
}

using common::JsonString;

std::string HexString(std::uint32_t v) { return JsonString(Hex(v)); }

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char text[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(text, sizeof text, "%02x", b);
    out += text;
  }
  return out;
}

const char* Bool(bool b) { return b ? "true" : "false"; }

std::string WritesJson(const std::vector<winehost::ChangedRun>& runs) {
  std::string j = "[";
  for (std::size_t i = 0; i < runs.size(); ++i)
    j += std::string(i ? "," : "") + "{\"address\":" + HexString(runs[i].address) +
         ",\"bytes\":" + JsonString(HexBytes(runs[i].bytes)) + "}";
  return j + "]";
}

std::string EventJson(const winehost::ApiEvent& e) {
  if (e.kind == winehost::ApiEvent::kProtect)
    return "{\"type\":\"protect\",\"address\":" + HexString(e.address) +
           ",\"length\":" + std::to_string(e.length) +
           ",\"protection\":" + HexString(e.protection) + ",\"previous\":" + HexString(e.previous) +
           ",\"ok\":" + Bool(e.ok) + ",\"error\":" + std::to_string(e.error) +
           ",\"from\":" + HexString(e.from) + "}";
  return "{\"type\":\"message\",\"api\":" + JsonString(e.api) + ",\"owner\":" + HexString(e.owner) +
         ",\"text\":" + JsonString(e.text) + ",\"caption\":" + JsonString(e.caption) +
         ",\"style\":" + HexString(e.style) + ",\"answer\":" + std::to_string(e.answer) +
         ",\"error\":" + std::to_string(e.error) +
         ",\"shown_caption\":" + JsonString(e.shown_caption) +
         ",\"shown_text\":" + JsonString(e.shown_text) + ",\"from\":" + HexString(e.from) + "}";
}

std::string Utf8(const std::wstring& text) {
  return common::Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

// Read as hostsim's ReturnedText reads it: the UTF-16 text at address (what
// the reserve-name routines return) up to its terminator, at most 1024
// units, as a JSON string; null when the address is odd or a unit before the
// terminator is not readable memory (not committed, PAGE_NOACCESS,
// PAGE_EXECUTE, PAGE_GUARD).
constexpr std::size_t kReturnedTextUnits = 1024;
std::string TextAt(std::uint32_t address) {
  if ((address & 1) != 0) return "null";
  std::u16string text;
  for (std::uint32_t at = address; text.size() < kReturnedTextUnits; at += 2) {
    if (at < address) return "null";  // past the top of the address space
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof info) == 0 ||
        info.State != MEM_COMMIT || (info.Protect & 0xFF) == PAGE_NOACCESS ||
        (info.Protect & 0xFF) == PAGE_EXECUTE || (info.Protect & PAGE_GUARD) != 0)
      return "null";
    const char16_t unit = *reinterpret_cast<const char16_t*>(at);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return JsonString(common::Utf16ToUtf8(text));
}

// Where EAX points, in hostsim's words: "dll" inside the loaded DLL's
// image, "elsewhere" anywhere else (the heap, the host, a plain number).
const char* ReturnedAddressPlace(HMODULE module, std::uint32_t size, std::uint32_t address) {
  return address - reinterpret_cast<std::uint32_t>(module) < size ? "dll" : "elsewhere";
}

// ---- The DLL file ----

struct ImageHeader {
  std::uint32_t image_base = 0, image_size = 0;
};

ImageHeader ReadImageHeader(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  auto u32 = [&file](std::size_t at) -> std::uint32_t {
    if (at + 4 > file.size()) throw std::runtime_error("not a PE image");
    std::uint32_t v;
    std::memcpy(&v, file.data() + at, 4);
    return v;
  };
  const std::uint32_t pe = u32(0x3C);
  // PE32 optional header: ImageBase at +28, SizeOfImage at +56.
  return {u32(pe + 24 + 28), u32(pe + 24 + 56)};
}

int Run(const Options& o) {
  winehost::PrepareHostSection();
  std::vector<winehost::Region> regions;
  for (const std::string& file : o.layouts) {
    try {
      winehost::ApplyLayout(hostsim::ReadLayoutFile(file), regions);
    } catch (const hostsim::LayoutError&) {
      throw;  // names the file already
    } catch (const std::exception& e) {
      throw std::runtime_error(file + ": " + e.what());
    }
  }
  const ImageHeader header = ReadImageHeader(o.dll);
  if (o.occupy_preferred_base &&
      VirtualAlloc(reinterpret_cast<void*>(header.image_base), header.image_size, MEM_RESERVE,
                   PAGE_NOACCESS) == nullptr)
    throw std::runtime_error("cannot occupy the preferred base " + Hex(header.image_base));

  winehost::InstallApiHooks();
  const winehost::Snapshot before = winehost::TakeSnapshot(regions);
  HMODULE module = LoadLibraryA(o.dll.c_str());
  const DWORD load_error = module ? 0 : GetLastError();
  const winehost::Snapshot after = winehost::TakeSnapshot(regions);

  std::uint32_t size = 0;
  if (module != nullptr) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
        reinterpret_cast<const char*>(module) + dos->e_lfanew);
    size = nt->OptionalHeader.SizeOfImage;
  }
  wchar_t exe[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::string error;
  if (module == nullptr) error = "LoadLibrary failed with error " + std::to_string(load_error);

  // A DllMain that says FALSE makes LoadLibrary fail with this error.
  const std::uint32_t entry_result = module ? 1 : 0;
  std::string j =
      "{\"dll\":" + JsonString(o.dll) + ",\"exe\":" + JsonString(Utf8(exe)) +
      ",\"acp\":" + std::to_string(GetACP()) + ",\"loaded\":" + Bool(module != nullptr) +
      ",\"base\":" + HexString(reinterpret_cast<std::uint32_t>(module)) +
      ",\"preferred_base\":" + HexString(header.image_base) + ",\"size\":" + std::to_string(size) +
      ",\"error\":" + JsonString(error) + ",\"load_error\":" + std::to_string(load_error) +
      ",\"entry_result\":" + std::to_string(entry_result) +
      ",\"writes\":" + WritesJson(winehost::Changes(regions, before, after));

  bool failed = module == nullptr;
  std::string calls = "[";
  if (module != nullptr) {
    bool first = true;
    for (const Action& a : o.actions) {
      if (a.kind == Action::kBytes) {
        winehost::WriteHost(a.address, a.bytes);
        continue;
      }
      if (a.kind == Action::kRoutine) {
        winehost::PlaceRoutine(a.address, a.value, a.pop);
        continue;
      }
      const winehost::Snapshot call_before = winehost::TakeSnapshot(regions);
      winehost::TakeHostCalls();
      const winehost::CallResult r = winehost::CallRoutine(a.convention, a.address, a.ecx, a.args);
      const std::vector<winehost::HostCall> host_calls = winehost::TakeHostCalls();
      const winehost::Snapshot call_after = winehost::TakeSnapshot(regions);
      failed = failed || !r.fault.empty() || !r.esp_ok || !r.callee_saved_ok;
      std::string hc = "[";
      for (std::size_t i = 0; i < host_calls.size(); ++i)
        hc += std::string(i ? "," : "") + "{\"address\":" + HexString(host_calls[i].address) +
              ",\"ecx\":" + HexString(host_calls[i].ecx) + "}";
      hc += "]";
      calls += std::string(first ? "" : ",") + "{\"call\":" + JsonString(a.text) +
               ",\"address\":" + HexString(a.address) + ",\"eax\":" + HexString(r.eax) +
               ",\"eax_in\":" + JsonString(ReturnedAddressPlace(module, size, r.eax)) +
               ",\"text\":" + (r.fault.empty() ? TextAt(r.eax) : "null") +
               ",\"esp_ok\":" + Bool(r.esp_ok) + ",\"esp_expected\":" + HexString(r.esp_expected) +
               ",\"esp_actual\":" + HexString(r.esp_actual) +
               ",\"callee_saved_ok\":" + Bool(r.callee_saved_ok) +
               ",\"all_but_eax_ok\":" + Bool(r.all_but_eax_ok) +
               ",\"fault\":" + JsonString(r.fault) + ",\"host_calls\":" + hc +
               ",\"writes\":" + WritesJson(winehost::Changes(regions, call_before, call_after)) +
               "}";
      first = false;
    }
  }
  calls += "]";

  std::string events = "[";
  for (std::size_t i = 0; i < winehost::ApiEvents().size(); ++i)
    events += std::string(i ? "," : "") + EventJson(winehost::ApiEvents()[i]);
  events += "]";
  std::string protections = "[";
  const std::vector<winehost::ProtectionRun> runs = winehost::Protections(regions);
  for (std::size_t i = 0; i < runs.size(); ++i)
    protections += std::string(i ? "," : "") + "{\"address\":" + HexString(runs[i].address) +
                   ",\"length\":" + std::to_string(runs[i].length) +
                   ",\"protection\":" + HexString(runs[i].protection) +
                   ",\"image\":" + Bool(runs[i].image) + "}";
  protections += "]";

  j += ",\"events\":" + events + ",\"calls\":" + calls + ",\"protections\":" + protections +
       ",\"ok\":" + Bool(!failed) + "}\n";
  std::fwrite(j.data(), 1, j.size(), stdout);
  std::fflush(stdout);
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // JSON lines end in LF, not CRLF.
  _setmode(_fileno(stdout), _O_BINARY);
  try {
    return Run(ParseOptions(argc, argv));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "winehost: %s\n%s", e.what(), kUsage);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "winehost: %s\n", e.what());
    return 2;
  }
}
