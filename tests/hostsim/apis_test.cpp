// The emulated APIs that do more than a stub: the module path, message
// boxes, module lookup, TLS, the heap and the C run-time's formatting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "test_support.h"

namespace {

using hostsim::Process;
using hostsim_test::Export;
using hostsim_test::Fixture;
using ::testing::HasSubstr;

// GetModuleFileNameW(NULL, buffer, size) through the fixture, with the
// buffer filled with 'X' first so that untouched units show.
struct PathResult {
  std::uint32_t result;
  std::string text;  // up to the terminator, or the whole buffer without one
  std::uint32_t error;
};

PathResult ModulePath(Process& p, const hostsim::LoadResult& load, std::uint32_t size,
                      std::uint32_t module = 0) {
  const std::uint32_t buffer = p.Allocate(2 * 300);
  std::vector<std::uint8_t> fill;
  for (int i = 0; i < 299; ++i) fill.insert(fill.end(), {'X', 0});
  fill.insert(fill.end(), {0, 0});
  p.WriteMemory(buffer, fill);
  EXPECT_TRUE(p.CallStdcall(p.ProcAddress("kernel32.dll", "SetLastError"), {0}).ok());
  const hostsim::CallResult r = p.CallCdecl(Export(p, load, "module_path"), {module, buffer, size});
  EXPECT_TRUE(r.ok()) << r.Problem();
  return {r.eax, p.ReadWideString(buffer), p.CallCdecl(Export(p, load, "last_error")).eax};
}

TEST(ModuleFileName, CutsToTheBufferAndTerminatesAsVistaDoes) {
  // "C:\Games\Colvane.exe" is 20 units.
  struct Case {
    std::uint32_t size, result;
    const char* text;
    std::uint32_t error;
  };
  const Case cases[] = {
      {260, 20, "C:\\Games\\Colvane.exe", 0},
      {21, 20, "C:\\Games\\Colvane.exe", 0},
      {20, 20, "C:\\Games\\Colvane.ex", 122},
      {5, 5, "C:\\G", 122},
      {1, 1, "", 122},
      {0, 0, "XXXXX", 122},
  };
  Process p;
  const hostsim::LoadResult load = p.LoadDll(Fixture("hs_startup.dll"));
  ASSERT_TRUE(load.ok()) << load.error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const PathResult r = ModulePath(p, load, c.size);
    EXPECT_EQ(r.result, c.result);
    // Size 0 leaves the buffer alone: still the 299 'X' it was filled with.
    EXPECT_EQ(c.size == 0 ? r.text.substr(0, 5) : r.text, c.text);
    if (c.size == 0) {
      EXPECT_EQ(r.text.size(), 299u);
    }
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(ModuleFileName, FailsOnTheChosenCalls) {
  struct Case {
    int fails_from;
    std::set<int> failing_calls;
    std::vector<std::uint32_t> results;
  };
  const Case cases[] = {
      {0, {}, {20, 20, 20}},
      {1, {}, {0, 0, 0}},
      {2, {}, {20, 0, 0}},
      {0, {1, 3}, {0, 20, 0}},
  };
  for (const Case& c : cases) {
    hostsim::Config config;
    config.module_path_fails_from = c.fails_from;
    config.module_path_failing_calls = c.failing_calls;
    Process p(config);
    const hostsim::LoadResult load = p.LoadDll(Fixture("hs_startup.dll"));
    ASSERT_TRUE(load.ok()) << load.error;
    std::vector<std::uint32_t> results;
    for (std::size_t i = 0; i < c.results.size(); ++i)
      results.push_back(ModulePath(p, load, 260).result);
    EXPECT_EQ(results, c.results) << "fails from " << c.fails_from;
  }
}

TEST(ModuleFileName, NamesLoadedModulesAndRefusesUnknownOnes) {
  hostsim::Config config;
  config.exe_path = "C:\\Ed\\EdColvane13.exe";
  Process p(config);
  const hostsim::LoadResult load = p.LoadDll(Fixture("hs_startup.dll"));
  ASSERT_TRUE(load.ok()) << load.error;
  const std::uint32_t self = p.CallCdecl(Export(p, load, "own_handle")).eax;
  EXPECT_EQ(self, load.module.base);
  EXPECT_EQ(ModulePath(p, load, 260, self).text, "C:\\Ed\\hs_startup.dll");
  const PathResult unknown = ModulePath(p, load, 260, 0x12340000);
  EXPECT_EQ(unknown.result, 0u);
  EXPECT_EQ(unknown.error, 126u);
}

TEST(HostIdentity, HostpatchTellsTheHostFromTheModulePath) {
  struct Case {
    const char* exe;
    int fails_from;
    std::uint32_t kind;  // 1 game, 2 editor, 0 neither
  };
  const Case cases[] = {
      {"C:\\Games\\Colvane.exe", 0, 1},  {"D:\\Steam\\.colvane_b.exe", 0, 1},
      {"C:\\Ed\\EdColvane13.exe", 0, 2}, {"C:\\Games\\Other.exe", 0, 0},
      {"C:\\Games\\Colvane.exe", 1, 0},
  };
  for (const Case& c : cases) {
    hostsim::Config config;
    config.exe_path = c.exe;
    config.module_path_fails_from = c.fails_from;
    Process p(config);
    const hostsim::LoadResult load = p.LoadDll(Fixture("hs_patcher.dll"));
    ASSERT_TRUE(load.ok()) << load.error;
    EXPECT_EQ(p.CallCdecl(Export(p, load, "host_kind")).eax, c.kind) << c.exe;
  }
}

TEST(MessageBoxes, AreRecordedInUtf8AndAnsweredWithTheConfiguredButton) {
  for (std::uint32_t answer : {1u, 7u}) {
    hostsim::Config config;
    config.message_box_answer = answer;
    Process p(config);
    const hostsim::LoadResult load = p.LoadDll(Fixture("hs_startup.dll"));
    ASSERT_TRUE(load.ok()) << load.error;
    p.ClearEvents();
    // Windows-1252: 0x80 is the euro sign, 0xE4 a-umlaut.
    const std::uint32_t ansi = p.AllocateString("Saison \x80 \xE4");
    const std::uint32_t ansi_caption = p.AllocateString("Plug-in");
    const std::uint32_t wide = p.AllocateWideString("Jahr 2024 \xC3\xA4 \xF0\x9F\x8F\x86");
    const hostsim::CallResult a =
        p.CallCdecl(Export(p, load, "show_message_a"), {0x00010042, ansi, ansi_caption, 0x40});
    const hostsim::CallResult w =
        p.CallCdecl(Export(p, load, "show_message_w"), {0, wide, 0, 0x10});
    ASSERT_TRUE(a.ok() && w.ok()) << a.Problem() << w.Problem();
    EXPECT_EQ(a.eax, answer);
    EXPECT_EQ(w.eax, answer);
    const auto messages = p.EventsOf(hostsim::EventType::kMessage);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].api, "MessageBoxA");
    EXPECT_EQ(messages[0].owner, 0x00010042u);
    EXPECT_EQ(messages[0].text, "Saison \xE2\x82\xAC \xC3\xA4");
    EXPECT_EQ(messages[0].caption, "Plug-in");
    EXPECT_EQ(messages[0].style, 0x40u);
    EXPECT_EQ(messages[1].api, "MessageBoxW");
    EXPECT_EQ(messages[1].text, "Jahr 2024 \xC3\xA4 \xF0\x9F\x8F\x86");
    EXPECT_EQ(messages[1].caption, "");
    EXPECT_EQ(messages[1].style, 0x10u);
  }
}

// Calls of the emulated APIs straight through their thunks.
class Apis : public ::testing::Test {
 protected:
  std::uint32_t Api(const char* dll, const char* name) {
    const std::uint32_t address = p_.ProcAddress(dll, name);
    EXPECT_NE(address, 0u) << dll << "!" << name;
    return address;
  }
  hostsim::CallResult Stdcall(const char* name, std::vector<std::uint32_t> args) {
    hostsim::CallResult r = p_.CallStdcall(Api("kernel32.dll", name), std::move(args));
    EXPECT_TRUE(r.ok()) << name << ": " << r.Problem();
    return r;
  }
  hostsim::CallResult Crt(const char* name, std::vector<std::uint32_t> args) {
    return p_.CallCdecl(Api("msvcrt.dll", name), std::move(args));
  }

  Process p_;
};

TEST_F(Apis, ModuleLookupKnowsTheSystemDllsAndNothingElse) {
  const std::uint32_t kernel32 = Stdcall("GetModuleHandleA", {p_.AllocateString("KERNEL32")}).eax;
  EXPECT_NE(kernel32, 0u);
  EXPECT_EQ(Stdcall("GetModuleHandleA", {p_.AllocateString("kernel32.dll")}).eax, kernel32);
  EXPECT_EQ(Stdcall("GetModuleHandleW", {0}).eax, 0x400000u);
  EXPECT_EQ(Stdcall("GetProcAddress", {kernel32, p_.AllocateString("VirtualProtect")}).eax,
            p_.ProcAddress("KERNEL32.dll", "VirtualProtect"));
  EXPECT_EQ(Stdcall("GetProcAddress", {kernel32, p_.AllocateString("NoSuchFunction")}).eax, 0u);
  EXPECT_EQ(Stdcall("GetLastError", {}).eax, 127u);
  // The run-time looks for a shared libgcc and must find none.
  const std::uint32_t libgcc = p_.AllocateString("libgcc_s_dw2-1.dll");
  EXPECT_EQ(Stdcall("GetModuleHandleA", {libgcc}).eax, 0u);
  EXPECT_EQ(Stdcall("LoadLibraryA", {libgcc}).eax, 0u);
  EXPECT_EQ(Stdcall("GetLastError", {}).eax, 126u);
  EXPECT_EQ(p_.ProcAddress("kernel32.dll", "Beep"), 0u);
}

TEST_F(Apis, TlsSlotsHoldTheirValues) {
  const std::uint32_t a = Stdcall("TlsAlloc", {}).eax;
  const std::uint32_t b = Stdcall("TlsAlloc", {}).eax;
  EXPECT_NE(a, b);
  Stdcall("TlsSetValue", {a, 0x1234});
  Stdcall("SetLastError", {5});
  EXPECT_EQ(Stdcall("TlsGetValue", {a}).eax, 0x1234u);
  EXPECT_EQ(Stdcall("GetLastError", {}).eax, 0u);  // cleared on success
  EXPECT_EQ(Stdcall("TlsGetValue", {b}).eax, 0u);
  EXPECT_EQ(Stdcall("TlsFree", {a}).eax, 1u);
  EXPECT_EQ(Stdcall("TlsFree", {a}).eax, 0u);
}

TEST_F(Apis, TheHeapCatchesBadFreesAndKeepsContentsOnRealloc) {
  const std::uint32_t block = Crt("malloc", {8}).eax;
  ASSERT_NE(block, 0u);
  EXPECT_EQ(p_.ReadMemory(block, 2), (std::vector<std::uint8_t>{0xCD, 0xCD}));  // not zeroed
  p_.WriteMemory(block, hostsim_test::Bytes("abcdefgh"));
  const std::uint32_t bigger = Crt("realloc", {block, 4000}).eax;
  EXPECT_EQ(p_.ReadMemory(bigger, 8), hostsim_test::Bytes("abcdefgh"));
  const std::uint32_t zeroed = Crt("calloc", {4, 4}).eax;
  EXPECT_EQ(p_.ReadMemory(zeroed, 16), std::vector<std::uint8_t>(16, 0));
  EXPECT_TRUE(Crt("free", {bigger}).ok());
  EXPECT_TRUE(Crt("free", {0}).ok());
  EXPECT_THAT(Crt("free", {bigger}).fault, HasSubstr("msvcrt.dll!free"));
  EXPECT_THAT(Crt("free", {0x82A000}).fault, HasSubstr("did not give out"));
  EXPECT_THAT(Crt("realloc", {zeroed + 4, 8}).fault, HasSubstr("msvcrt.dll!realloc"));
}

TEST_F(Apis, FormattingFollowsMsvcrt) {
  struct Case {
    const char* format;
    std::vector<std::uint32_t> args;
    const char* text;
  };
  const std::uint32_t word = p_.AllocateString("season");
  const std::uint32_t wide = p_.AllocateWideString("J\xC3\xA4hr");
  const Case cases[] = {
      {"%d|%5d|%-5d|%05d|%+d",
       {static_cast<std::uint32_t>(-7), 42, 42, 42, 3},
       "-7|   42|42   |00042|+3"},
      {"%u %x %X %#x %o", {0xFFFFFFFF, 255, 255, 255, 8}, "4294967295 ff FF 0xff 10"},
      {"%s|%.3s|%8s|%-8s|", {word, word, word, word}, "season|sea|  season|season  |"},
      {"%c%c%%", {'o', 'k'}, "ok%"},
      {"%I64d %lld", {0xFFFFFFFF, 0x7FFFFFFF, 5, 0}, "9223372036854775807 5"},
      {"%p", {0x1234}, "00001234"},
      {"%ls %S", {wide, wide}, "J\xE4hr J\xE4hr"},
      {"%s", {0}, "(null)"},
      {"%*d|%.*d", {4, 7, 3, 7}, "   7|007"},
      {"%hd %hhu", {0x12345, 0x1FF}, "9029 255"},
  };
  const std::uint32_t buffer = p_.Allocate(256);
  for (const Case& c : cases) {
    std::vector<std::uint32_t> args = {buffer, 256, p_.AllocateString(c.format)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const hostsim::CallResult r = Crt("_snprintf", args);
    ASSERT_TRUE(r.ok()) << r.Problem();
    EXPECT_EQ(p_.ReadString(buffer), c.text) << c.format;
    EXPECT_EQ(r.eax, std::strlen(c.text)) << c.format;
  }
  // _snprintf does not terminate a cut text and reports it with -1.
  p_.WriteMemory(buffer, std::vector<std::uint8_t>(8, '#'));
  EXPECT_EQ(Crt("_snprintf", {buffer, 4, p_.AllocateString("hello")}).eax, 0xFFFFFFFFu);
  EXPECT_EQ(p_.ReadMemory(buffer, 5), hostsim_test::Bytes("hell#"));
}

TEST_F(Apis, SscanfAndStrtolParseLikeTheCRunTime) {
  const std::uint32_t out = p_.Allocate(64);
  const hostsim::CallResult r =
      Crt("sscanf", {p_.AllocateString("  2024 reserve 0x1F"), p_.AllocateString("%d %8s %x"), out,
                     out + 8, out + 4});
  ASSERT_TRUE(r.ok()) << r.Problem();
  EXPECT_EQ(r.eax, 3u);
  EXPECT_EQ(p_.ReadDword(out), 2024u);
  EXPECT_EQ(p_.ReadDword(out + 4), 0x1Fu);
  EXPECT_EQ(p_.ReadString(out + 8), "reserve");
  EXPECT_EQ(Crt("sscanf", {p_.AllocateString(""), p_.AllocateString("%d"), out}).eax, 0xFFFFFFFFu);

  const std::uint32_t text = p_.AllocateString("  -123xyz");
  const hostsim::CallResult n = Crt("strtol", {text, out, 10});
  EXPECT_EQ(static_cast<std::int32_t>(n.eax), -123);
  EXPECT_EQ(p_.ReadDword(out), text + 6);
}

}  // namespace
