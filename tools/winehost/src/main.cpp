// winehost's program: reads its command line, lays out the host from the
// layout files, loads the DLL under a real Windows API (Wine), runs the
// calls, and prints one JSON object in hostsim's vocabulary. Exit status: 0
// all went well, 1 the DLL did not load or a call faulted, 2 a usage or
// set-up error.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/page_protection.h"
#include "common/text.h"
#include "host_common/returned_text.h"
#include "winehost.h"

namespace {

using winehost::Convention;

constexpr const char* kUsage =
    "usage: winehost --dll PATH [--also PATH]... [--layout FILE]... [--occupy-preferred-base]\n"
    "                [--call CONV:ADDRESS[:ecx=V][:arg=V]...]... [--bytes ADDRESS:HEX]...\n"
    "                [--routine ADDRESS:VALUE[:pop=N]]... [--stay FILE]\n"
    "  After the load, --call, --bytes and --routine run in the order given.\n"
    "  --also  another DLL, loaded after the first (in the order given)\n"
    "  --stay  after the report, create FILE and keep running until it is removed\n"
    "          (then --dll may be left out: a host with no DLL)\n";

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
  std::vector<std::string> also;  // more DLLs, loaded after dll
  std::vector<std::string> layouts;
  std::string stay;  // the file whose removal ends the program
  bool occupy_preferred_base = false;
  std::vector<Action> actions;
};

std::uint32_t Number(const std::string& text, const std::string& what) {
  const std::optional<std::uint32_t> v = host_common::ParseNumber(text);
  if (!v) throw UsageError(host_common::BadNumber(what, text));
  return *v;
}

using host_common::SplitFields;

// hostsim's --call, with ADDRESS a number; as there, ECX is 0xECECECEC for
// cdecl and stdcall calls that do not give it.
Action ParseCall(const std::string& text) {
  host_common::ParsedCall parsed;
  std::string error;
  if (!host_common::ParseCall(text, host_common::CallTarget::kNumber, &parsed, &error))
    throw UsageError(error);
  Action a;
  a.kind = Action::kCall;
  a.text = parsed.text;
  a.convention = parsed.convention;
  a.address = *parsed.address;
  a.ecx = parsed.ecx.value_or(a.convention == Convention::kThiscall ? 0 : 0xECECECEC);
  a.args = parsed.args;
  return a;
}

Action ParseBytes(const std::string& text) {
  Action a;
  a.kind = Action::kBytes;
  a.text = text;
  const std::vector<std::string> parts = SplitFields(text, ':');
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
  const std::vector<std::string> parts = SplitFields(text, ':');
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
    } else if (a == "--also") {
      o.also.push_back(value());
    } else if (a == "--stay") {
      o.stay = value();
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
  if (o.dll.empty() && (o.stay.empty() || !o.also.empty())) throw UsageError("--dll is required");
  return o;
}

std::string Utf8(const std::wstring& text) {
  return common::Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

// The text at EAX by the rule hostsim reads it by: committed memory whose
// protection lets it be read.
std::optional<std::string> ReturnedText(std::uint32_t address) {
  return host_common::ReadReturnedText(address, [](std::uint32_t at, char16_t* unit) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof info) == 0 ||
        info.State != MEM_COMMIT || !common::IsReadableProtection(info.Protect))
      return false;
    *unit = *reinterpret_cast<const char16_t*>(at);
    return true;
  });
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

// ---- The run ----

// The host's memory from the layout files, in the image's host section and
// above it.
std::vector<winehost::Region> LayOutHost(const Options& o) {
  winehost::PrepareHostSection();
  std::vector<winehost::Region> regions;
  for (const std::string& file : o.layouts) {
    host_common::Layout layout;
    std::string error;
    if (!host_common::ReadLayoutFile(file, &layout, &error))
      throw std::runtime_error(error);  // names the file already
    try {
      winehost::ApplyLayout(layout, regions);
    } catch (const std::exception& e) {
      throw std::runtime_error(file + ": " + e.what());
    }
  }
  return regions;
}

std::uint32_t ImageSize(HMODULE module) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
      reinterpret_cast<const char*>(module) + dos->e_lfanew);
  return nt->OptionalHeader.SizeOfImage;
}

// --stay: says it is up by creating the file, and runs until the file is
// removed, so that another program can look at the host meanwhile.
void Stay(const std::string& file) {
  std::FILE* up = std::fopen(file.c_str(), "wb");
  if (up == nullptr) throw std::runtime_error("cannot create " + file);
  std::fclose(up);
  while (GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES) Sleep(50);
}

// LoadLibrary of each DLL, and the host bytes the loads changed.
winehost::LoadReport Load(const Options& o, const ImageHeader& header,
                          const std::vector<winehost::Region>& regions) {
  winehost::LoadReport load;
  load.dll = o.dll;
  load.preferred_base = header.image_base;
  const winehost::Snapshot before = winehost::TakeSnapshot(regions);
  load.module = o.dll.empty() ? nullptr : LoadLibraryA(o.dll.c_str());
  load.load_error = load.module || o.dll.empty() ? 0 : GetLastError();
  for (const std::string& dll : o.also) {
    winehost::AlsoLoaded also{dll, LoadLibraryA(dll.c_str()), 0};
    if (also.module != nullptr) also.size = ImageSize(also.module);
    load.also.push_back(also);
  }
  const winehost::Snapshot after = winehost::TakeSnapshot(regions);
  if (load.module != nullptr) load.size = ImageSize(load.module);
  wchar_t exe[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  load.exe = Utf8(exe);
  load.acp = GetACP();
  if (load.module == nullptr && !o.dll.empty())
    load.error = "LoadLibrary failed with error " + std::to_string(load.load_error);
  load.writes = winehost::Changes(regions, before, after);
  return load;
}

// One --call: the routine entered through the thunk, and what it changed.
winehost::CallReport Call(const Action& a, const winehost::LoadReport& load,
                          const std::vector<winehost::Region>& regions) {
  winehost::CallReport c;
  c.text = a.text;
  c.address = a.address;
  const winehost::Snapshot before = winehost::TakeSnapshot(regions);
  winehost::TakeHostCalls();
  c.result = winehost::CallRoutine(a.convention, a.address, a.ecx, a.args);
  c.host_calls = winehost::TakeHostCalls();
  const winehost::Snapshot after = winehost::TakeSnapshot(regions);
  c.eax_in = host_common::ReturnedAddressPlace(reinterpret_cast<std::uint32_t>(load.module),
                                               load.size, c.result.eax);
  if (c.result.fault.empty()) c.returned_text = ReturnedText(c.result.eax);
  c.writes = winehost::Changes(regions, before, after);
  return c;
}

// The actions in order; the calls' reports as a JSON array. *failed: a call
// faulted or broke its convention.
std::string RunActions(const Options& o, const winehost::LoadReport& load,
                       const std::vector<winehost::Region>& regions, bool* failed) {
  std::string calls = "[";
  for (const Action& a : o.actions) {
    if (a.kind == Action::kBytes) {
      winehost::WriteHost(a.address, a.bytes);
    } else if (a.kind == Action::kRoutine) {
      winehost::PlaceRoutine(a.address, a.value, a.pop);
    } else {
      const winehost::CallReport c = Call(a, load, regions);
      const winehost::CallResult& r = c.result;
      *failed = *failed || !r.fault.empty() || !r.esp_ok || !r.callee_saved_ok;
      if (calls.size() > 1) calls += ',';
      calls += winehost::CallJson(c);
    }
  }
  return calls + "]";
}

int Run(const Options& o) {
  const std::vector<winehost::Region> regions = LayOutHost(o);
  const ImageHeader header = o.dll.empty() ? ImageHeader{} : ReadImageHeader(o.dll);
  if (o.occupy_preferred_base &&
      VirtualAlloc(reinterpret_cast<void*>(header.image_base), header.image_size, MEM_RESERVE,
                   PAGE_NOACCESS) == nullptr)
    throw std::runtime_error("cannot occupy the preferred base " + common::Hex(header.image_base));
  winehost::InstallApiHooks();
  const winehost::LoadReport load = Load(o, header, regions);
  bool failed = load.module == nullptr && !o.dll.empty();
  const std::string calls = load.module ? RunActions(o, load, regions, &failed) : "[]";
  const std::string j =
      winehost::LoadJson(load) + ",\"events\":" + winehost::EventsJson(winehost::ApiEvents()) +
      ",\"calls\":" + calls +
      ",\"protections\":" + winehost::ProtectionsJson(winehost::Protections(regions)) +
      ",\"ok\":" + (failed ? "false" : "true") + "}\n";
  std::fwrite(j.data(), 1, j.size(), stdout);
  std::fflush(stdout);
  if (!o.stay.empty()) Stay(o.stay);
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
