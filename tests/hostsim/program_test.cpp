// Console programs in the emulated process: the command line as the C
// run-time splits it, the console and its text mode, the three ways a program
// ends and the exit handlers after them. The fixtures hs_console.exe (main)
// and hs_wconsole.exe (wmain) print what they see.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using hostsim::Process;
using hostsim_test::Bytes;
using hostsim_test::Fixture;
using ::testing::HasSubstr;

struct ProgramRun {
  hostsim::ProgramResult result;
  std::string out, err;
};

ProgramRun RunConsole(const char* program, std::vector<std::string> arguments,
                      hostsim::Config config = {}) {
  config.exe_path = std::string("C:\\Tools\\") + program;
  config.arguments = std::move(arguments);
  Process p(config);
  p.AddFile("data\\settings.dat", Bytes("one\r\ntwo"));
  ProgramRun run{p.RunProgram(Fixture(program)), p.StandardOutput(), p.StandardError()};
  EXPECT_EQ(p.ConsoleOutput().size(), run.out.size() + run.err.size());
  return run;
}

// What the fixtures print for one argument, up to their WriteFile line.
std::string Head(const char* program, const std::string& argv, const std::string& line) {
  return std::string("argc 2\r\nargv[0] C:\\Tools\\") + program + "\r\nargv[1] " + argv +
         "\r\ncommand line \"C:\\Tools\\" + program + "\" " + line + "\r\nmodule C:\\Tools\\" +
         program + "\r\nconsole processes 2, code page 65001\r\nstdin at end\r\nraw\n";
}

TEST(Program, GetsItsArgumentsAndWritesItsConsoleInTextMode) {
  for (const char* program : {"hs_console.exe", "hs_wconsole.exe"}) {
    SCOPED_TRACE(program);
    const ProgramRun run = RunConsole(program, {"return 0"});
    ASSERT_TRUE(run.result.ok()) << run.result.error;
    EXPECT_EQ(run.result.exit_code, 0u);
    EXPECT_EQ(run.result.module.base, 0x400000u);
    // CR LF from the C run-time in text mode; "raw" went through WriteFile;
    // after _setmode(_O_BINARY) no CR either.
    EXPECT_EQ(run.out, Head(program, "return 0", "\"return 0\"") +
                           "binary\natexit handler\nstatic destructor\n");
    EXPECT_EQ(run.err, "to stderr\r\n");
    EXPECT_GT(run.result.instructions, 0u);
  }
}

// Each argument comes back as it was given, through a command line quoted
// as Windows quotes it; the narrow argv and command line in the ANSI code
// page, Windows-1252, where a character it lacks is '?'.
TEST(Program, QuotesTheCommandLineSoThatEveryArgumentComesBack) {
  const struct {
    std::string argument, quoted;   // UTF-8
    std::string ansi, ansi_quoted;  // Windows-1252 bytes
  } cases[] = {
      {"plain", "plain", "plain", "plain"},
      {"two words", "\"two words\"", "two words", "\"two words\""},
      {"", "\"\"", "", "\"\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\"", "say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir\\", "C:\\dir\\", "C:\\dir\\", "C:\\dir\\"},
      {"C:\\my dir\\", "\"C:\\my dir\\\\\"", "C:\\my dir\\", "\"C:\\my dir\\\\\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\"", "a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"M\xC3\xBCnchen \xE2\x82\xAC", "\"M\xC3\xBCnchen \xE2\x82\xAC\"", "M\xFCnchen \x80",
       "\"M\xFCnchen \x80\""},
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD", "?", "?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    const ProgramRun wide = RunConsole("hs_wconsole.exe", {c.argument});
    ASSERT_TRUE(wide.result.ok()) << wide.result.error;
    EXPECT_THAT(wide.out, HasSubstr(Head("hs_wconsole.exe", c.argument, c.quoted)));
    const ProgramRun narrow = RunConsole("hs_console.exe", {c.argument});
    ASSERT_TRUE(narrow.result.ok()) << narrow.result.error;
    EXPECT_THAT(narrow.out, HasSubstr(Head("hs_console.exe", c.ansi, c.ansi_quoted)));
  }
}

// exit() and a return from main end the same way in MinGW's start-up (it
// calls exit); ExitProcess skips the C run-time but the handlers still run,
// as msvcrt runs them when the process detaches it.
TEST(Program, EndsWithItsExitCodeAndRunsTheExitHandlersLastFirst) {
  const struct {
    const char* how;
    std::uint32_t code;
  } cases[] = {
      {"return 7", 7},
      {"exit 3", 3},
      {"ExitProcess 300", 300},
      {"exit -1", 0xFFFFFFFF},
  };
  for (const char* program : {"hs_console.exe", "hs_wconsole.exe"})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(program) + " " + c.how);
      const ProgramRun run = RunConsole(program, {c.how});
      ASSERT_TRUE(run.result.ok()) << run.result.error;
      EXPECT_TRUE(run.result.exited);
      EXPECT_EQ(run.result.exit_code, c.code);
      EXPECT_THAT(run.out, ::testing::EndsWith("binary\natexit handler\nstatic destructor\n"));
    }
}

// The file named as the second argument, relative to the current
// directory, read in binary and written back to the console in text mode;
// or why it did not open, in msvcrt's words: a folder is EACCES, as on
// Windows.
TEST(Program, ReadsTheFilesItIsGiven) {
  const struct {
    const char* path;
    const char* err;
  } failures[] = {
      {"data\\missing.dat", "cannot open data\\missing.dat: No such file or directory"},
      {"data", "cannot open data: Permission denied"},
      {"DATA\\", "cannot open DATA\\: Permission denied"},
  };
  for (const char* program : {"hs_console.exe", "hs_wconsole.exe"}) {
    SCOPED_TRACE(program);
    const ProgramRun found = RunConsole(program, {"return 0", "DATA\\Settings.dat"});
    EXPECT_THAT(found.out, HasSubstr("raw\nDATA\\Settings.dat:one\r\r\ntwo|\r\nbinary\n"));
    for (const auto& f : failures)
      EXPECT_EQ(RunConsole(program, {"return 0", f.path}).err,
                std::string("to stderr\r\n") + f.err + "\r\n");
  }
}

TEST(Program, SeesTheConsoleProcessesConfigured) {
  hostsim::Config config;
  config.console_processes = 1;  // started on its own, by a double-click
  const ProgramRun run = RunConsole("hs_console.exe", {}, config);
  ASSERT_TRUE(run.result.ok()) << run.result.error;
  EXPECT_THAT(run.out, HasSubstr("\r\nconsole processes 1, code page 65001\r\n"));
}

TEST(Program, OnlyOneProgramAndOnlyAProgram) {
  Process p;
  const hostsim::ProgramResult dll = p.RunProgram(Fixture("hs_startup.dll"));
  EXPECT_FALSE(dll.loaded);
  EXPECT_THAT(dll.error, HasSubstr("hs_startup.dll is a DLL, not a program"));
  const hostsim::LoadResult exe = p.LoadDll(Fixture("hs_console.exe"));
  EXPECT_FALSE(exe.loaded);
  EXPECT_THAT(exe.error, HasSubstr("hs_console.exe is not a DLL"));
  ASSERT_TRUE(p.RunProgram(Fixture("hs_console.exe")).ok());
  EXPECT_THAT(p.RunProgram(Fixture("hs_wconsole.exe")).error,
              HasSubstr("a program runs in this process already"));
  // The program is a module, and what GetModuleHandle(NULL) names.
  ASSERT_EQ(p.Modules().size(), 1u);
  EXPECT_EQ(p.Modules()[0].name, "hs_console.exe");
}

TEST(Program, AFaultEndsTheRunWithoutAnExitCode) {
  hostsim::Config config;
  config.instruction_limit = 2000;  // the start-up alone takes more
  config.arguments = {"return 0"};
  Process p(config);
  const hostsim::ProgramResult run = p.RunProgram(Fixture("hs_console.exe"));
  EXPECT_TRUE(run.loaded);
  EXPECT_FALSE(run.exited);
  EXPECT_FALSE(run.ok());
  EXPECT_THAT(run.error, HasSubstr("instruction limit of 2000"));
}

}  // namespace
