// The emulated APIs that do more than a stub: the module path, message
// boxes, module lookup, TLS, the heap and the C run-time's formatting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "hostsim/report.h"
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
  // LoadLibrary finds what is there already and loads nothing new.
  const std::uint32_t user32 = Stdcall("LoadLibraryW", {p_.AllocateWideString("USER32")}).eax;
  EXPECT_EQ(user32, Stdcall("GetModuleHandleA", {p_.AllocateString("user32.dll")}).eax);
  EXPECT_NE(user32, kernel32);
  EXPECT_EQ(Stdcall("FreeLibrary", {user32}).eax, 1u);
}

TEST_F(Apis, SynchronisationNeverWaitsInTheOneThread) {
  const std::uint32_t a = Stdcall("CreateSemaphoreW", {0, 0, 1, 0}).eax;
  const std::uint32_t b = Stdcall("CreateSemaphoreW", {0, 0, 1, 0}).eax;
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(Stdcall("WaitForSingleObject", {a, 0xFFFFFFFF}).eax, 0u);  // WAIT_OBJECT_0 at once
  const std::uint32_t previous = p_.Allocate(4);
  p_.WriteDword(previous, 0xDEADBEEF);
  EXPECT_EQ(Stdcall("ReleaseSemaphore", {a, 1, previous}).eax, 1u);
  EXPECT_EQ(p_.ReadDword(previous), 0u);
  EXPECT_EQ(Stdcall("ReleaseSemaphore", {b, 1, 0}).eax, 1u);
  EXPECT_EQ(Stdcall("CloseHandle", {a}).eax, 1u);
  Stdcall("Sleep", {1000});
  EXPECT_EQ(Stdcall("GetCurrentThreadId", {}).eax, 0xF04u);
}

// MultiByteToWideChar(code page, flags, text, -1, buffer, units): the ANSI
// code page is Windows-1252 (GetACP); CP_UTF8 turns each byte that does not
// start a well-formed character into U+FFFD, so an over-long NUL or an
// encoded surrogate never gets through.
TEST_F(Apis, TextConvertsBetweenTheCodePagesAndUtf16) {
  constexpr std::uint32_t kAcp = 0, kUtf8 = 65001;
  const struct {
    std::uint32_t code_page;
    const char* bytes;
    std::u16string units;
  } to_wide[] = {
      {kAcp, "\x80 \xE4", u"\u20AC \u00E4"},
      {kUtf8, "J\xC3\xA4hr \xF0\x9F\x8F\x86", u"J\u00E4hr \U0001F3C6"},
      {kUtf8, "a\xC0\x80z", u"a\uFFFD\uFFFDz"},
      {kUtf8, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {kUtf8, "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {kUtf8, "\xFF", u"\uFFFD"},
  };
  const std::uint32_t out = p_.Allocate(64);
  for (const auto& c : to_wide) {
    SCOPED_TRACE(c.bytes);
    const std::uint32_t text = p_.AllocateString(c.bytes);
    const auto units = static_cast<std::uint32_t>(c.units.size() + 1);
    EXPECT_EQ(Stdcall("MultiByteToWideChar", {c.code_page, 0, text, 0xFFFFFFFF, 0, 0}).eax, units);
    EXPECT_EQ(Stdcall("MultiByteToWideChar", {c.code_page, 0, text, 0xFFFFFFFF, out, 32}).eax,
              units);
    const std::vector<std::uint8_t> raw = p_.ReadMemory(out, 2 * units);
    std::u16string got;
    for (std::uint32_t i = 0; i < units; ++i)
      got.push_back(static_cast<char16_t>(raw[2 * i] | raw[2 * i + 1] << 8));
    EXPECT_EQ(got, c.units + u'\0');
  }
  // A buffer too small: nothing, ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(
      Stdcall("MultiByteToWideChar", {kAcp, 0, p_.AllocateString("abc"), 0xFFFFFFFF, out, 3}).eax,
      0u);
  EXPECT_EQ(Stdcall("GetLastError", {}).eax, 122u);
  // MB_ERR_INVALID_CHARS: UTF-8 that is not well-formed fails the call
  // (ERROR_NO_UNICODE_TRANSLATION); in Windows-1252 every byte is a
  // character, the five unassigned ones included.
  constexpr std::uint32_t kMbErrInvalidChars = 8;
  EXPECT_EQ(Stdcall("MultiByteToWideChar",
                    {kUtf8, kMbErrInvalidChars, p_.AllocateString("a\xC3("), 3, out, 32})
                .eax,
            0u);
  EXPECT_EQ(Stdcall("GetLastError", {}).eax, 1113u);
  EXPECT_EQ(Stdcall("MultiByteToWideChar",
                    {1252, kMbErrInvalidChars, p_.AllocateString("\x81\xE4"), 2, out, 32})
                .eax,
            2u);
  EXPECT_EQ(p_.ReadMemory(out, 4), (std::vector<std::uint8_t>{0x81, 0x00, 0xE4, 0x00}));
  // A code page that is no ANSI one (437, the console's).
  EXPECT_EQ(Stdcall("MultiByteToWideChar", {437, 0, p_.AllocateString("a"), 1, out, 32}).eax, 0u);
  EXPECT_EQ(Stdcall("GetLastError", {}).eax, 87u);

  // The ANSI code page: 1252, also as the system locale's default.
  EXPECT_EQ(Stdcall("GetACP", {}).eax, 1252u);
  const std::uint32_t locale = p_.AllocateWideString("!x-sys-default-locale");
  constexpr std::uint32_t kAnsiCodePage = 0x1004, kReturnNumber = 0x20000000;
  EXPECT_EQ(Stdcall("GetLocaleInfoEx", {locale, kAnsiCodePage, out, 32}).eax, 5u);
  EXPECT_EQ(p_.ReadMemory(out, 10),
            (std::vector<std::uint8_t>{'1', 0, '2', 0, '5', 0, '2', 0, 0, 0}));
  EXPECT_EQ(Stdcall("GetLocaleInfoEx", {locale, kAnsiCodePage | kReturnNumber, out, 2}).eax, 2u);
  EXPECT_EQ(p_.ReadDword(out), 1252u);
  EXPECT_EQ(Stdcall("GetLocaleInfoEx", {locale, 0x2, out, 32}).eax, 0u);  // LOCALE_SLANGUAGE
  EXPECT_EQ(Stdcall("GetLastError", {}).eax, 1004u);

  // WideCharToMultiByte: what Windows-1252 lacks becomes '?' (or the default
  // character given), and *lpUsedDefaultChar tells whether that happened, on
  // the size query too; a '?' written as such is no default character.
  // CP_UTF8 refuses both pointers (ERROR_INVALID_PARAMETER), as Wine does.
  const struct {
    std::uint32_t code_page;
    const char* utf8;
    const char* default_char;  // nullptr: none given
    bool ask_used;
    std::string bytes;  // "" when the call fails
    std::uint32_t used;
  } to_bytes[] = {
      {kAcp, "\xE2\x82\xAC \xC3\xA4 \xE4\xB8\xAD", nullptr, true, "\x80 \xE4 ?", 1},
      {kAcp, "\xE2\x82\xAC \xC3\xA4?", nullptr, true, "\x80 \xE4?", 0},
      {kAcp,
       "\xC5\x81\xC3\xB3"
       "d\xC5\xBA",
       "_", true,
       "_\xF3"
       "d_",
       1},
      {kAcp, "\xE4\xB8\xAD", nullptr, false, "?", 0},
      {kUtf8, "\xE2\x82\xAC \xE4\xB8\xAD", nullptr, false, "\xE2\x82\xAC \xE4\xB8\xAD", 0},
      {kUtf8, "abc", nullptr, true, "", 0},
      {kUtf8, "abc", "_", false, "", 0},
  };
  for (const auto& c : to_bytes) {
    SCOPED_TRACE(c.utf8);
    const std::uint32_t wide = p_.AllocateWideString(c.utf8);
    const std::uint32_t default_char = c.default_char ? p_.AllocateString(c.default_char) : 0;
    const std::uint32_t used_default = c.ask_used ? p_.Allocate(4) : 0;
    if (used_default != 0) p_.WriteDword(used_default, 0xDEADBEEF);
    const auto size = static_cast<std::uint32_t>(c.bytes.empty() ? 0 : c.bytes.size() + 1);
    EXPECT_EQ(Stdcall("WideCharToMultiByte",
                      {c.code_page, 0, wide, 0xFFFFFFFF, 0, 0, default_char, used_default})
                  .eax,
              size);
    if (size == 0) {
      EXPECT_EQ(Stdcall("GetLastError", {}).eax, 87u);
      continue;
    }
    if (used_default != 0) {
      EXPECT_EQ(p_.ReadDword(used_default), c.used);
      p_.WriteDword(used_default, 0xDEADBEEF);
    }
    EXPECT_EQ(Stdcall("WideCharToMultiByte",
                      {c.code_page, 0, wide, 0xFFFFFFFF, out, 64, default_char, used_default})
                  .eax,
              size);
    EXPECT_EQ(p_.ReadString(out), c.bytes);
    if (used_default != 0) {
      EXPECT_EQ(p_.ReadDword(used_default), c.used);
    }
  }
  EXPECT_EQ(Stdcall("IsDBCSLeadByteEx", {kAcp, 0x81}).eax, 0u);  // 1252 has no lead bytes
}

// With Config::ansi_code_page a Japanese system's: GetACP and the locale's
// default say 932, CP_ACP reads and writes Shift JIS as Windows does (a lead
// byte alone refused with MB_ERR_INVALID_CHARS, else U+30FB; what 932 lacks
// '?'), and any other ANSI code page by its number still reads as its own.
TEST(ApisCodePage, CpAcpIsTheSystemsAnsiCodePage) {
  hostsim::Config config;
  config.ansi_code_page = 932;
  Process p(config);
  const auto call = [&p](const char* name, std::vector<std::uint32_t> args) {
    const hostsim::CallResult r = p.CallStdcall(p.ProcAddress("kernel32.dll", name), args);
    EXPECT_TRUE(r.ok()) << name << ": " << r.Problem();
    return r.eax;
  };
  EXPECT_EQ(call("GetACP", {}), 932u);
  const std::uint32_t out = p.Allocate(64);
  EXPECT_EQ(
      call("GetLocaleInfoEx", {p.AllocateWideString("!x-sys-default-locale"), 0x1004, out, 32}),
      4u);
  EXPECT_EQ(p.ReadWideString(out), "932");
  constexpr std::uint32_t kAcp = 0, kMbErrInvalidChars = 8;
  const struct {
    std::uint32_t code_page, flags;
    const char* bytes;
    std::u16string units;  // empty: refused with ERROR_NO_UNICODE_TRANSLATION
  } to_wide[] = {
      {kAcp, kMbErrInvalidChars,
       "\x82\xA0"
       "a\x93\x8C",
       u"\u3042a\u6771"},
      {kAcp, kMbErrInvalidChars, "a\x82", u""},
      {kAcp, 0, "a\x82", u"a\u30FB"},
      {1251, kMbErrInvalidChars, "\xCC\xEE", u"\u041C\u043E"},
  };
  for (const auto& c : to_wide) {
    SCOPED_TRACE(c.bytes);
    const auto length = static_cast<std::uint32_t>(std::strlen(c.bytes));
    const std::uint32_t n = call(
        "MultiByteToWideChar", {c.code_page, c.flags, p.AllocateString(c.bytes), length, out, 32});
    EXPECT_EQ(n, c.units.size());
    if (c.units.empty()) {
      EXPECT_EQ(call("GetLastError", {}), 1113u);
      continue;
    }
    const std::vector<std::uint8_t> raw = p.ReadMemory(out, 2 * n);
    std::u16string got;
    for (std::uint32_t i = 0; i < n; ++i)
      got.push_back(static_cast<char16_t>(raw[2 * i] | raw[2 * i + 1] << 8));
    EXPECT_EQ(got, c.units);
  }
  // "\u3042\u20AC": 932 has no euro sign.
  const std::uint32_t used = p.Allocate(4);
  EXPECT_EQ(call("WideCharToMultiByte", {kAcp, 0, p.AllocateWideString("\xE3\x81\x82\xE2\x82\xAC"),
                                         0xFFFFFFFF, out, 64, 0, used}),
            4u);
  EXPECT_EQ(p.ReadString(out), "\x82\xA0?");
  EXPECT_EQ(p.ReadDword(used), 1u);
  EXPECT_EQ(call("IsDBCSLeadByteEx", {kAcp, 0x82}), 1u);
  EXPECT_EQ(call("IsDBCSLeadByteEx", {kAcp, 0xA0}), 0u);
  EXPECT_EQ(call("IsDBCSLeadByteEx", {1251, 0x82}), 0u);
}

// FormatMessageW from the system: Windows' English words of an error the
// emulated calls give, with their CR LF; nothing for another error, for other
// flags or a buffer too small.
TEST_F(Apis, FormatMessageGivesTheSystemsWords) {
  constexpr std::uint32_t kFromSystem = 0x1000 | 0x200;  // ..._FROM_SYSTEM | ..._IGNORE_INSERTS
  const std::uint32_t buffer = p_.Allocate(2 * 256);
  const struct {
    std::uint32_t flags, id, size;
    const char* text;  // nullptr: the call fails
    std::uint32_t error;
  } cases[] = {
      {kFromSystem, 2, 256, "The system cannot find the file specified.\r\n", 0},
      {kFromSystem, 112, 256, "There is not enough space on the disk.\r\n", 0},
      {kFromSystem, 9999, 256, nullptr, 317},
      {kFromSystem | 0x100, 2, 256, nullptr, 87},  // FORMAT_MESSAGE_ALLOCATE_BUFFER
      {kFromSystem, 5, 18, nullptr, 122},          // "Access is denied.\r\n" and its end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const std::uint32_t n = Stdcall("FormatMessageW", {c.flags, 0, c.id, 0, buffer, c.size, 0}).eax;
    if (c.text == nullptr) {
      EXPECT_EQ(n, 0u);
      EXPECT_EQ(Stdcall("GetLastError", {}).eax, c.error);
      continue;
    }
    EXPECT_EQ(n, std::string(c.text).size());
    EXPECT_EQ(p_.ReadWideString(buffer), c.text);
  }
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

// The heap grows as a Windows process heap does: far past 16 MiB, the
// block's contents kept when realloc moves it. What it refuses (more than it
// reserves) is NULL with ENOMEM, and an event naming the function and size.
TEST_F(Apis, TheHeapGrowsAndReportsWhatItRefuses) {
  constexpr std::uint32_t kMiB = 1u << 20;
  const std::uint32_t first = Crt("malloc", {48 * kMiB}).eax;
  ASSERT_NE(first, 0u);
  p_.WriteMemory(first + 48 * kMiB - 4, hostsim_test::Bytes("tail"));
  const std::uint32_t second = Crt("realloc", {first, 200 * kMiB}).eax;
  ASSERT_NE(second, 0u);
  EXPECT_EQ(p_.ReadMemory(second + 48 * kMiB - 4, 4), hostsim_test::Bytes("tail"));
  EXPECT_TRUE(p_.EventsOf(hostsim::EventType::kHeap).empty());

  EXPECT_EQ(Crt("malloc", {0x7FFFFFF0}).eax, 0u);
  EXPECT_EQ(Crt("realloc", {second, 0x30000000}).eax, 0u);
  EXPECT_EQ(p_.ReadMemory(second + 48 * kMiB - 4, 4), hostsim_test::Bytes("tail"));  // kept
  const std::vector<hostsim::Event> refused = p_.EventsOf(hostsim::EventType::kHeap);
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0].api, "malloc");
  EXPECT_EQ(refused[0].length, 0x7FFFFFF0u);
  EXPECT_EQ(refused[1].api, "realloc");
  EXPECT_EQ(refused[1].length, 0x30000000u);
  EXPECT_EQ(hostsim::FormatEvent(p_, refused[1]).substr(0, 37),
            "heap    realloc 805306368 bytes REFUS");
  EXPECT_TRUE(Crt("free", {second}).ok());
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

TEST_F(Apis, StringAndMemoryFunctionsCompareAndSearchLikeTheCRunTime) {
  const std::uint32_t abc = p_.AllocateString("abcabc");
  const std::uint32_t abd = p_.AllocateString("abd");
  const struct {
    const char* name;
    std::vector<std::uint32_t> args;
    std::uint32_t result;
  } cases[] = {
      {"memcmp", {abc, abd, 2}, 0},
      {"memcmp", {abc, abd, 3}, 0xFFFFFFFF},
      {"memcmp", {abd, abc, 3}, 1},
      {"memcmp", {abc, abd, 0}, 0},
      {"memchr", {abc, 'c', 6}, abc + 2},
      {"memchr", {abc, 'c', 2}, 0},
      {"strncmp", {abc, abd, 2}, 0},
      {"strncmp", {abc, abd, 3}, 0xFFFFFFFF},
      {"strchr", {abc, 'b'}, abc + 1},
      {"strchr", {abc, 'x'}, 0},
      {"strchr", {abc, 0}, abc + 6},  // the terminator is part of the string
      {"wcslen", {p_.AllocateWideString("J\xC3\xA4hr \xF0\x9F\x8F\x86")}, 7},
      {"atoi", {p_.AllocateString("  -42abc")}, static_cast<std::uint32_t>(-42)},
  };
  for (const auto& c : cases) {
    const hostsim::CallResult r = Crt(c.name, c.args);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.Problem();
    EXPECT_EQ(r.eax, c.result) << c.name;
  }
}

// fputs, fputc, fwrite and vfprintf on the C run-time's streams: stdout and
// stderr reach the console, stdin takes nothing.
TEST_F(Apis, OutputToTheStandardStreamsReachesTheConsole) {
  const std::uint32_t iob = Api("msvcrt.dll", "_iob");
  const std::uint32_t in = iob, out = iob + 32, err = iob + 64;  // FILE is 32 bytes
  EXPECT_EQ(Crt("fputs", {p_.AllocateString("one "), out}).eax, 0u);
  EXPECT_EQ(Crt("fputc", {'2', err}).eax, static_cast<std::uint32_t>('2'));
  EXPECT_EQ(Crt("fwrite", {p_.AllocateString("three!"), 1, 5, out}).eax, 5u);
  const std::uint32_t args = p_.Allocate(8);
  p_.WriteDword(args, 4);
  p_.WriteDword(args + 4, p_.AllocateString("four"));
  EXPECT_EQ(Crt("vfprintf", {err, p_.AllocateString(" %d=%s\n"), args}).eax, 8u);
  EXPECT_EQ(Crt("fputs", {p_.AllocateString("lost"), in}).eax, 0xFFFFFFFFu);
  EXPECT_EQ(Crt("fwrite", {p_.AllocateString("lost"), 1, 4, in}).eax, 0u);
  EXPECT_EQ(p_.ConsoleOutput(), "one 2three 4=four\r\n");  // text mode: CR LF
  EXPECT_EQ(p_.ReadDword(Api("msvcrt.dll", "__mb_cur_max")), 1u);
}

// _wfopen names the file in UTF-16; _read reads an open file by its
// descriptor (FILE's _file), _close closes none; errno says why.
TEST_F(Apis, WideOpensAndDescriptorsReadTheEmulatedFiles) {
  p_.AddFile("plugins\\r\xC3\xA9serve.dat", hostsim_test::Bytes("A\r\nB"));
  const std::uint32_t fp = Crt("_wfopen", {p_.AllocateWideString("PLUGINS\\R\xC3\xA9SERVE.DAT"),
                                           p_.AllocateWideString("rt")})
                               .eax;
  ASSERT_NE(fp, 0u);
  const auto files = p_.EventsOf(hostsim::EventType::kFile);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].api, "_wfopen");
  EXPECT_EQ(files[0].path, "PLUGINS\\R\xC3\xA9SERVE.DAT");
  EXPECT_EQ(files[0].mode, "rt");
  EXPECT_TRUE(files[0].ok);

  const std::uint32_t fd = p_.ReadDword(fp + 16);
  const std::uint32_t buffer = p_.Allocate(16);
  EXPECT_EQ(Crt("_read", {fd, buffer, 16}).eax, 3u);  // text mode: CR LF as LF
  EXPECT_EQ(p_.ReadMemory(buffer, 3), hostsim_test::Bytes("A\nB"));
  EXPECT_EQ(Crt("_read", {fd, buffer, 16}).eax, 0u);

  const std::uint32_t errno_at = Crt("_errno", {}).eax;
  EXPECT_EQ(Crt("_read", {99, buffer, 16}).eax, 0xFFFFFFFFu);
  EXPECT_EQ(p_.ReadDword(errno_at), 9u);  // EBADF
  p_.WriteDword(errno_at, 0);
  EXPECT_EQ(Crt("_close", {fd}).eax, 0xFFFFFFFFu);
  EXPECT_EQ(p_.ReadDword(errno_at), 9u);
  EXPECT_EQ(Crt("_wfopen", {p_.AllocateWideString("none.dat"), p_.AllocateWideString("rb")}).eax,
            0u);
  EXPECT_EQ(p_.ReadDword(errno_at), 2u);  // ENOENT
  EXPECT_EQ(Crt("_wfopen", {p_.AllocateWideString("new.dat"), p_.AllocateWideString("wb")}).eax,
            0u);
  EXPECT_EQ(p_.ReadDword(errno_at), 13u);  // EACCES: the emulated files are read-only
}

// rewind goes back to the first byte and clears end of file, the error of a
// write the stream refused and a byte pushed back; on the standard streams
// it does nothing.
TEST_F(Apis, RewindStartsAStreamOver) {
  p_.AddFile("data.dat", hostsim_test::Bytes("AB"));
  const std::uint32_t fp =
      Crt("fopen", {p_.AllocateString("data.dat"), p_.AllocateString("rb")}).eax;
  ASSERT_NE(fp, 0u);
  EXPECT_EQ(Crt("fgetc", {fp}).eax, static_cast<std::uint32_t>('A'));
  EXPECT_EQ(Crt("fgetc", {fp}).eax, static_cast<std::uint32_t>('B'));
  EXPECT_EQ(Crt("fgetc", {fp}).eax, 0xFFFFFFFFu);
  EXPECT_NE(Crt("feof", {fp}).eax, 0u);
  EXPECT_EQ(Crt("fputs", {p_.AllocateString("x"), fp}).eax, 0xFFFFFFFFu);  // read-only
  EXPECT_NE(Crt("ferror", {fp}).eax, 0u);
  EXPECT_TRUE(Crt("rewind", {fp}).ok());
  EXPECT_EQ(Crt("feof", {fp}).eax, 0u);
  EXPECT_EQ(Crt("ferror", {fp}).eax, 0u);
  EXPECT_EQ(Crt("fgetc", {fp}).eax, static_cast<std::uint32_t>('A'));
  EXPECT_EQ(Crt("ungetc", {'Z', fp}).eax, static_cast<std::uint32_t>('Z'));
  EXPECT_TRUE(Crt("rewind", {fp}).ok());
  EXPECT_EQ(Crt("fgetc", {fp}).eax, static_cast<std::uint32_t>('A'));
  const std::uint32_t stdin_fp = Api("msvcrt.dll", "_iob");
  EXPECT_TRUE(Crt("rewind", {stdin_fp}).ok());
  EXPECT_EQ(Crt("fgetc", {stdin_fp}).eax, 0xFFFFFFFFu);
  EXPECT_THAT(Crt("rewind", {0x1234}).fault, HasSubstr("is not an open file"));
}

TEST_F(Apis, TheLocaleIsCAndStrerrorNamesTheError) {
  EXPECT_EQ(p_.ReadString(Crt("setlocale", {0, p_.AllocateString("C")}).eax), "C");
  EXPECT_EQ(p_.ReadString(Crt("setlocale", {0, 0}).eax), "C");
  EXPECT_EQ(Crt("setlocale", {0, p_.AllocateString("German_Germany.1252")}).eax, 0u);
  const std::uint32_t lconv = Crt("localeconv", {}).eax;
  EXPECT_EQ(p_.ReadString(p_.ReadDword(lconv)), ".");     // decimal_point
  EXPECT_EQ(p_.ReadString(p_.ReadDword(lconv + 4)), "");  // thousands_sep
  EXPECT_EQ(p_.ReadString(Crt("strerror", {2}).eax), "No such file or directory");
  EXPECT_EQ(p_.ReadString(Crt("strerror", {200}).eax), "Unknown error");
}

TEST_F(Apis, TheRunTimeGivingUpEndsTheRun) {
  EXPECT_THAT(Crt("abort", {}).fault, HasSubstr("msvcrt.dll!abort: abort() called"));
  EXPECT_THAT(Crt("_amsg_exit", {25}).fault, HasSubstr("gave up with message 25"));
  // The process goes on.
  EXPECT_EQ(Crt("atoi", {p_.AllocateString("7")}).eax, 7u);
}

// What a program's start-up asks of KERNEL32 and msvcrt besides its
// arguments: answered without effect, as for a program nobody debugs.
TEST_F(Apis, AProgramsStartUpQuestionsGetPlainAnswers) {
  for (const char* name : {"GetStartupInfoA", "GetStartupInfoW"}) {
    const std::uint32_t info = p_.Allocate(68);
    p_.WriteMemory(info, std::vector<std::uint8_t>(68, 0xAA));
    Stdcall(name, {info});
    std::vector<std::uint8_t> expected(68, 0);
    expected[0] = 68;  // cb, and nothing else set
    EXPECT_EQ(p_.ReadMemory(info, 68), expected) << name;
  }
  EXPECT_EQ(Stdcall("SetUnhandledExceptionFilter", {0x401000}).eax, 0u);  // none before
  EXPECT_EQ(Crt("signal", {2, 0x401000}).eax, 0u);                        // SIG_DFL before
  EXPECT_TRUE(Crt("__setusermatherr", {0x401000}).ok());
  EXPECT_TRUE(Crt("__set_app_type", {1}).ok());
  EXPECT_TRUE(Crt("_cexit", {}).ok());
  EXPECT_EQ(Crt("_onexit", {0x401234}).eax, 0x401234u);
}

TEST_F(Apis, TheConsoleCountsItsProcessesAndKeepsItsCodePage) {
  const std::uint32_t ids = p_.Allocate(16);
  p_.WriteMemory(ids, std::vector<std::uint8_t>(16, 0xAA));
  EXPECT_EQ(Stdcall("GetConsoleProcessList", {ids, 1}).eax, 2u);  // too short: the count
  EXPECT_EQ(p_.ReadDword(ids), 0xAAAAAAAAu);
  EXPECT_EQ(Stdcall("GetConsoleProcessList", {ids, 4}).eax, 2u);
  EXPECT_EQ(p_.ReadDword(ids), 0xF00u);  // the program's own id first
  EXPECT_EQ(Stdcall("GetConsoleProcessList", {0, 4}).eax, 0u);
  EXPECT_EQ(Stdcall("GetLastError", {}).eax, 87u);

  EXPECT_EQ(Stdcall("GetConsoleOutputCP", {}).eax, 437u);
  EXPECT_EQ(Stdcall("SetConsoleOutputCP", {65001}).eax, 1u);
  EXPECT_EQ(Stdcall("GetConsoleOutputCP", {}).eax, 65001u);
  EXPECT_EQ(Stdcall("SetConsoleOutputCP", {0}).eax, 0u);

  // The standard handles write as they are; stdin takes nothing.
  const std::uint32_t text = p_.AllocateString("a\nb");
  const std::uint32_t written = p_.Allocate(4);
  const std::uint32_t err = Stdcall("GetStdHandle", {static_cast<std::uint32_t>(-12)}).eax;
  EXPECT_EQ(Stdcall("WriteFile", {err, text, 3, written, 0}).eax, 1u);
  EXPECT_EQ(p_.ReadDword(written), 3u);
  const std::uint32_t in = Stdcall("GetStdHandle", {static_cast<std::uint32_t>(-10)}).eax;
  EXPECT_EQ(Stdcall("WriteFile", {in, text, 3, written, 0}).eax, 0u);
  EXPECT_EQ(Stdcall("GetLastError", {}).eax, 6u);  // ERROR_INVALID_HANDLE
  EXPECT_EQ(Stdcall("GetStdHandle", {5}).eax, 0xFFFFFFFFu);
  EXPECT_EQ(p_.StandardError(), "a\nb");

  // The standard streams go to the test, as to a pipe: no console's mode.
  const std::uint32_t mode = p_.Allocate(4);
  p_.WriteDword(mode, 0xAAAAAAAA);
  EXPECT_EQ(Stdcall("GetConsoleMode", {err, mode}).eax, 0u);
  EXPECT_EQ(Stdcall("GetLastError", {}).eax, 6u);
  EXPECT_EQ(p_.ReadDword(mode), 0xAAAAAAAAu);
}

// GetTickCount: milliseconds that go on, never back.
TEST_F(Apis, TheTickCountGoesOn) {
  const std::uint32_t first = Stdcall("GetTickCount", {}).eax;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::uint32_t later = Stdcall("GetTickCount", {}).eax;
  EXPECT_GE(later - first, 20u);
  EXPECT_LT(later - first, 60'000u);
}

// fprintf, puts and putchar in text mode write CR LF for LF; _setmode
// switches a stream and reports the mode before.
TEST_F(Apis, TextModeStreamsWriteCrLfUntilSetToBinary) {
  const std::uint32_t iob = Api("msvcrt.dll", "_iob");
  const std::uint32_t err = iob + 64;
  EXPECT_EQ(Crt("fprintf", {err, p_.AllocateString("%s=%d\n"), p_.AllocateString("x"), 4}).eax, 4u);
  EXPECT_EQ(Crt("puts", {p_.AllocateString("line")}).eax, 0u);
  EXPECT_EQ(Crt("putchar", {'\n'}).eax, static_cast<std::uint32_t>('\n'));
  EXPECT_EQ(Crt("_fileno", {err}).eax, 2u);
  EXPECT_EQ(Crt("_setmode", {2, 0x8000}).eax, 0x4000u);  // _O_BINARY; was _O_TEXT
  EXPECT_EQ(Crt("fprintf", {err, p_.AllocateString("y\n")}).eax, 2u);
  EXPECT_EQ(Crt("_setmode", {2, 0x4000}).eax, 0x8000u);
  EXPECT_EQ(Crt("fflush", {err}).eax, 0u);
  EXPECT_EQ(p_.StandardError(), "x=4\r\ny\n");
  EXPECT_EQ(p_.StandardOutput(), "line\r\n\r\n");
  const std::uint32_t errno_at = Crt("_errno", {}).eax;
  EXPECT_EQ(Crt("_setmode", {7, 0x8000}).eax, 0xFFFFFFFFu);
  EXPECT_EQ(p_.ReadDword(errno_at), 9u);  // EBADF: no such descriptor
  EXPECT_EQ(Crt("_setmode", {1, 0x1234}).eax, 0xFFFFFFFFu);
  EXPECT_EQ(p_.ReadDword(errno_at), 22u);  // EINVAL: no such mode
  // stdin is at end of file and takes nothing back.
  EXPECT_EQ(Crt("getchar", {}).eax, 0xFFFFFFFFu);
  EXPECT_EQ(Crt("getc", {iob}).eax, 0xFFFFFFFFu);
  EXPECT_EQ(Crt("ungetc", {'x', iob}).eax, 0xFFFFFFFFu);
}

}  // namespace
