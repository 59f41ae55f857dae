// The hostsim program: its output and exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/json_reader.h"
#include "support/oracle.h"
#include "support/shell.h"
#include "test_support.h"

namespace {

using hostsim_test::Fixture;
using ::testing::HasSubstr;
using ::testing::Not;

using test_support::Outcome;

// stdout and stderr together, or stdout alone.
Outcome RunHostsim(const std::string& arguments, bool with_stderr = true) {
  // The arguments are appended unquoted, so callers quote paths themselves. With with_stderr
  // false, stderr is dropped so that JSON tests see only the object on stdout.
  return test_support::RunShell(test_support::ShellQuoted(HOSTSIM_BIN) + " " + arguments +
                                (with_stderr ? " 2>&1" : " 2>/dev/null"));
}

// The fixture path is wrapped in single quotes for the shell.
std::string Dll(const char* name) { return "--dll '" + Fixture(name).string() + "'"; }

// Takes the DLL from the built plugins in PLUGIN_DLL_DIR rather than from the test fixtures.
std::string PluginDll(const char* name) {
  return "--dll '" + (std::filesystem::path(PLUGIN_DLL_DIR) / name).string() + "'";
}

// hostsim run in another current folder.
Outcome RunHostsimIn(const std::filesystem::path& folder, const std::string& arguments) {
  // Changes folder first so that relative names such as ./game resolve inside the given folder;
  // stderr is always merged.
  return test_support::RunShell("cd " + test_support::ShellQuoted(folder.string()) + " && " +
                                test_support::ShellQuoted(HOSTSIM_BIN) + " " + arguments + " 2>&1");
}

// The JSON carries the entry result, a protect event with the protection before the change, a
// write event with the byte it replaced, and the hook list pairing site with target as 8-digit
// hex.
TEST(Cli, PrintsEventsAndHooksAsJson) {
  const Outcome o =
      RunHostsim(Dll("hs_patcher.dll") +
                 " --layout game --json --call cdecl:install_jump_hook:arg=0x82A100:arg=0xEDB010");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_THAT(o.output, HasSubstr("\"entry_result\":1"));
  EXPECT_THAT(o.output, HasSubstr("{\"type\":\"protect\",\"address\":\"0x82A100\",\"length\":1,"
                                  "\"protection\":\"0x40\",\"previous\":\"0x20\",\"ok\":true}"));
  EXPECT_THAT(
      o.output,
      HasSubstr(
          "{\"type\":\"write\",\"address\":\"0x82A100\",\"bytes\":\"e9\",\"before\":\"cc\"}"));
  EXPECT_THAT(o.output,
              HasSubstr("\"hooks\":[{\"site\":\"0x0082A100\",\"target\":\"0x00EDB010\"}]"));
}

TEST(Cli, ReadsTheCurrentDirectoryAndPrintsReadableEvents) {
  hostsim_test::TempDir dir;
  dir.Write("plugins/fixture.dat", "from the file");
  const Outcome o = RunHostsim(Dll("hs_startup.dll") + " --cwd '" + dir.path().string() + "'");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_THAT(o.output, HasSubstr("file    fopen \"plugins\\\\fixture.dat\" \"rb\" found"));
  EXPECT_THAT(o.output, HasSubstr("text=\"from the file\""));
  // Without a layout there is no host memory to patch: said instead of ok.
  EXPECT_THAT(o.output, HasSubstr("\nresult: no host memory (no --layout)\n"));

  // --summary folds the run into one line: entry result, files found out of files opened, host
  // writes, hooks, messages with their text, violations, then the result.
  const Outcome summary =
      RunHostsim(Dll("hs_startup.dll") + " --summary --cwd '" + dir.path().string() + "'");
  EXPECT_EQ(summary.status, 0) << summary.output;
  EXPECT_EQ(summary.output,
            "hs_startup.dll: entry 1, files 1/1 found, 0 host writes, 0 hooks, 1 messages "
            "(\"from the file\"), 0 violations: no host memory (no --layout)\n");
  // Given a layout, the same DLL ends "ok"; without one, the JSON still reports ok true but
  // host_memory false.
  const Outcome with_layout = RunHostsim(Dll("hs_startup.dll") + " --summary --layout game");
  EXPECT_THAT(with_layout.output, ::testing::EndsWith(" 0 violations: ok\n"));
  EXPECT_THAT(RunHostsim(Dll("hs_startup.dll") + " --json").output,
              HasSubstr(",\"host_memory\":false,\"ok\":true}"));
}

TEST(Cli, ExitsWithOneOnAViolationAFaultOrABrokenConvention) {
  // Every row must exit with 1 and print no "result: ok"; the rows cover a host write, a missing
  // import, a mismatched convention, an unknown export and a failed load.
  const std::string cases[] = {
      Dll("hs_patcher.dll") + " --layout game --call cdecl:store_byte:arg=0x82A000:arg=0x90",
      Dll("hs_startup.dll") + " --call cdecl:call_missing_import",
      Dll("hs_conventions.dll") + " --call stdcall:add_cdecl:arg=1:arg=2",
      Dll("hs_conventions.dll") + " --call cdecl:no_such_export",
      // Not a DLL at all: the load fails.
      "--dll '" + Fixture("hs_console.exe").string() + "'",
  };
  for (const std::string& args : cases) {
    const Outcome o = RunHostsim(args);
    EXPECT_EQ(o.status, 1) << args << "\n" << o.output;
    EXPECT_THAT(o.output, Not(HasSubstr("result: ok"))) << args;
  }
}

// Every usage error exits with 2 and prints "hostsim: ", the reason and the usage text. Two checks
// show that a value missing, malformed or naming the wrong kind of path is caught: a --cwd naming
// a file and a --layout naming a folder.
TEST(Cli, ExitsWithTwoOnAUsageErrorAndSaysWhy) {
  hostsim_test::TempDir dir;
  const std::string folder = "'" + dir.path().string() + "'";
  const std::string dll = Dll("hs_startup.dll");
  const struct {
    std::string arguments;
    const char* why;
  } cases[] = {
      {"", "--dll or --run is required"},
      {"--dll", "--dll needs a value"},
      {dll + " --bogus", "unknown option: --bogus"},
      {dll + " --call fastcall:0x1", "unknown calling convention: fastcall"},
      {dll + " --base zero", "bad number for --base: zero"},
      {dll + " --layout /no/such.layout", "no layout file /no/such.layout"},
      {dll + " --cwd /no/such/folder", "--cwd /no/such/folder is not an existing folder"},
      {dll + " --cwd " + Fixture("hs_startup.dll").string(), "is not an existing folder"},
      {"--dll " + folder, "--dll names a folder, not a file"},
      {"--dll /nonexistent/plugin.dll", "--dll /nonexistent/plugin.dll: no such file"},
      {"--run /nonexistent/check.exe", "--run /nonexistent/check.exe: no such file"},
      {dll + " --layout " + folder, "--layout names a folder, not a file"},
      {dll + " --ansi-code-page 65001",
       "--ansi-code-page takes 874, 932, 936, 949, 950 or 1250 to 1258"},
      // The program's own options belong after --, and the message says so.
      {"--run " + Fixture("hs_console.exe").string() + " --game Colvane.exe",
       "unknown option: --game (the program's own arguments go after --: hostsim --run "
       "PROGRAM.exe -- --game ...)"},
      {dll + " " + dll, "--dll given more than once"},
      {dll + " --layout game --layout editor", "--layout given more than once"},
      {dll + " --run " + Fixture("hs_console.exe").string(), "--dll and --run exclude each other"},
      {dll + " -- x", "arguments after -- need --run"},
      {"--run " + Fixture("hs_console.exe").string() + " --layout game",
       "--layout, --image, --call and --summary go with --dll"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome o = RunHostsim(c.arguments);
    EXPECT_EQ(o.status, 2) << o.output;
    EXPECT_THAT(o.output, ::testing::StartsWith("hostsim: "));
    EXPECT_THAT(o.output, HasSubstr(c.why));
    EXPECT_THAT(o.output, HasSubstr("usage: hostsim"));
    // With --json the same, as one object on stdout.
    const Outcome json = RunHostsim("--json " + c.arguments, false);
    EXPECT_EQ(json.status, 2) << json.output;
    EXPECT_THAT(json.output, ::testing::StartsWith("{\"error\":\""));
    EXPECT_THAT(json.output, HasSubstr(c.why));
    EXPECT_THAT(json.output, ::testing::EndsWith(",\"usage\":true,\"ok\":false}\n"));
  }
  // --summary with --json is itself a usage error, reported as JSON.
  const Outcome both = RunHostsim(dll + " --summary --json", false);
  EXPECT_EQ(both.status, 2);
  EXPECT_THAT(both.output, HasSubstr("{\"error\":\"--json and --summary exclude each other\""));
}

TEST(Cli, HelpExplainsEveryOptionTheLayoutsTheOutputAndTheExitStatus) {
  const Outcome o = RunHostsim("--help");
  EXPECT_EQ(o.status, 0);
  for (const char* part : {"--dll PLUGIN.dll",
                           "--run PROGRAM.exe",
                           "--exe WINPATH",
                           "--cwd DIR",
                           "(datcheck --fix) lands here and nowhere else",
                           "--layout FILE|game|editor",
                           "--image PROGRAM.exe",
                           "--base ADDRESS",
                           "--module-path-fails-from N",
                           "--call CONV:ADDRESS[:ecx=V][:arg=V]...",
                           "--json",
                           "--summary",
                           "--help, -h",
                           "-- ARG",
                           "map ADDRESS LENGTH PROTECTION [FILL]",
                           "routine ADDRESS return VALUE",
                           "bytes ADDRESS",
                           "watch ADDRESS",
                           "Output (--dll)",
                           "Output (--run)",
                           "Exit status",
                           "125"})
    EXPECT_THAT(o.output, HasSubstr(part));
  // --run writes into --cwd (datcheck --fix does): the help must not deny it.
  EXPECT_THAT(o.output, Not(HasSubstr("nothing is ever written")));
  // -h given after other options prints exactly the text of --help alone, with the same output.
  EXPECT_EQ(RunHostsim("--dll x.dll -h").output, o.output);
}

// "game" and "editor" are the shipped layouts even where the current folder
// holds a file or folder of that name; ./game is the file. A DLL whose every
// protection change is refused, as in an empty layout, wrote nothing and has
// FAILED.
TEST(Cli, TheShippedLayoutNamesWinOverFilesAndARefusedRunFails) {
  // The folder holds an empty file named game and a folder named editor, and every case runs
  // inside it. Only the ./ forms reach them: ./game is the empty layout that refuses every change,
  // and ./editor is a usage error with status 2.
  hostsim_test::TempDir dir;
  dir.Write("game", "");
  std::filesystem::create_directory(dir.path() / "editor");
  const std::string dll = PluginDll("season_year_b.dll") + " --summary";
  const struct {
    std::string layout;
    int status;
    std::string summary;
  } cases[] = {
      {"game", 0, "11 host writes, 0 hooks, 0 messages, 0 violations: ok\n"},
      {"./game", 1,
       "0 host writes, 0 hooks, 0 messages, 0 violations: FAILED (every protection change was "
       "refused; nothing was written)\n"},
      {"editor", 1,
       "0 host writes, 0 hooks, 0 messages, 0 violations: FAILED (every protection change was "
       "refused; nothing was written)\n"},
      {"./editor", 2, "--layout names a folder, not a file: ./editor\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    // Each run must end with its row's status and summary text.
    const Outcome o = RunHostsimIn(dir.path(), dll + " --layout " + c.layout);
    EXPECT_EQ(o.status, c.status) << o.output;
    EXPECT_THAT(o.output, HasSubstr(c.summary));
  }
  // The readable form ends with the FAILED result line. In JSON the same run says host memory was
  // present but the run was not ok.
  const Outcome readable =
      RunHostsimIn(dir.path(), PluginDll("season_year_b.dll") + " --layout ./game");
  EXPECT_THAT(readable.output,
              ::testing::EndsWith("\nresult: FAILED (every protection change was refused; nothing "
                                  "was written)\n"));
  const Outcome json =
      RunHostsimIn(dir.path(), PluginDll("season_year_b.dll") + " --layout ./game --json");
  EXPECT_THAT(json.output, ::testing::EndsWith(",\"host_memory\":true,\"ok\":false}\n"));
}

// Each call reports EAX, whether it points into the DLL's image or
// elsewhere, and the UTF-16 text there (to its terminator, at most 1024
// units, an unpaired surrogate as U+FFFD), or null where nothing is readable.
TEST(Cli, ReportsTheTextAtEaxAndWhereItPoints) {
  // All four --call options go into one run, and the calls array keeps their order.
  // text_without_end is cut at 1024 units.
  const struct {
    const char* call;
    const char* eax_in;
    std::optional<std::string> text;
  } cases[] = {
      {"cdecl:text_in_image", "dll", "Caf\xC3\xA9 \"B\" \\ \xF0\x9F\x98\x80 \xEF\xBF\xBD."},
      {"cdecl:text_on_heap", "elsewhere", "heap"},
      {"cdecl:text_without_end", "dll", std::string(1024, 'a')},
      {"cdecl:last_error", "elsewhere", std::nullopt},  // 0x7E: no memory there
  };
  std::string arguments = Dll("hs_startup.dll") + " --json";
  for (const auto& c : cases) arguments += std::string(" --call ") + c.call;
  const Outcome o = RunHostsim(arguments, false);
  EXPECT_EQ(o.status, 0) << o.output;
  test_support::Json report;
  // The output is parsed rather than matched as text, so escaped quotes, backslashes and non-ASCII
  // text are compared as decoded strings.
  ASSERT_TRUE(test_support::ParseJson(o.output, &report)) << o.output;
  const std::vector<test_support::Json>& calls = report["calls"].items;
  ASSERT_EQ(calls.size(), std::size(cases));
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(cases[i].call);
    EXPECT_EQ(calls[i]["eax_in"].string, cases[i].eax_in);
    if (cases[i].text) {
      EXPECT_EQ(calls[i]["text"].string, *cases[i].text);
    } else {
      // Where nothing is readable at EAX, text is JSON null, not an empty string.
      EXPECT_EQ(calls[i]["text"].type, test_support::Json::Type::kNull);
    }
  }
  // The readable form prints the address and EAX as 8 uppercase hex digits, followed by where EAX
  // points, the text and the verdict.
  EXPECT_THAT(RunHostsim(Dll("hs_startup.dll") + " --call cdecl:text_on_heap").output,
              ::testing::ContainsRegex("\ncall cdecl 0x[0-9A-F]{8}: eax 0x[0-9A-F]{8} "
                                       "\\(elsewhere\\), text \"heap\", ok\n"));

  // A player's question: which name does a club get? The game's hooked
  // routine, entered as the game enters it, returns the name from the file.
  hostsim_test::TempDir dir;
  // The data file uses a CRLF line end, as a Windows-made file would.
  dir.Write("plugins/reservenames.dat", "TEAM 0 \"Alpha Colts\"\r\n");
  // std::to_string writes the site in decimal, so --call must take a decimal address as well as
  // the 0x form used for ecx and arg.
  const Outcome name =
      RunHostsim(PluginDll("reserve_names.dll") + " --layout game --cwd '" + dir.path().string() +
                 "' --call thiscall:" + std::to_string(oracle::kGameReserve.site) +
                 ":ecx=0x3124000:arg=0x3124100");
  EXPECT_EQ(name.status, 0) << name.output;
  EXPECT_THAT(name.output, HasSubstr(" (elsewhere), text \"Alpha Colts\", ok\n"));
}

// --run: the program's stdout and stderr on hostsim's, its exit code as
// hostsim's; 125 when the program cannot run to its end.
TEST(Cli, RunsAConsoleProgramWithItsOutputAndExitCode) {
  hostsim_test::TempDir dir;
  dir.Write("in.dat", "x");
  const std::string run =
      "--run '" + Fixture("hs_console.exe").string() + "' --cwd '" + dir.path().string() + "'";
  // 'exit 5' is quoted as one argument, so argc is 3. Without --exe, argv[0] is
  // C:\Tools\hs_console.exe, and the program's lines end in CRLF.
  const Outcome o = RunHostsim(run + " -- 'exit 5' in.dat", false);
  EXPECT_EQ(o.status, 5);
  EXPECT_THAT(o.output, ::testing::StartsWith("argc 3\r\nargv[0] C:\\Tools\\hs_console.exe\r\n"
                                              "argv[1] exit 5\r\nargv[2] in.dat\r\n"));
  EXPECT_THAT(o.output, HasSubstr("\nin.dat:x|\r\n"));
  // stderr was dropped here, so the missing "to stderr" shows the program's stderr goes to
  // hostsim's stderr, not to stdout.
  EXPECT_THAT(o.output, Not(HasSubstr("to stderr")));
  // --exe sets the path the program sees as its module. 300 is 0x12C, its low byte 0x2C is 44, and
  // that becomes the exit status.
  EXPECT_THAT(RunHostsim(run + " --exe 'D:\\Bin\\check.exe' -- 'return 300'", false),
              ::testing::AllOf(::testing::Field(&Outcome::status, 44),  // 300 & 0xFF
                               ::testing::Field(&Outcome::output,
                                                HasSubstr("\r\nmodule D:\\Bin\\check.exe\r\n"))));
  const Outcome json = RunHostsim(run + " --json -- 'exit 6'", false);
  EXPECT_EQ(json.status, 6);
  EXPECT_THAT(json.output, HasSubstr("\"exited\":true,\"exit_code\":6,"));
  EXPECT_THAT(json.output, HasSubstr("\"stderr\":\"to stderr\\u000D\\u000A\""));

  // A DLL given to --run cannot run as a program, so hostsim exits with 125 and says why.
  const Outcome broken = RunHostsim("--run '" + Fixture("hs_startup.dll").string() + "'");
  EXPECT_EQ(broken.status, 125);
  EXPECT_THAT(broken.output, HasSubstr("is a DLL, not a program"));
}

}  // namespace
