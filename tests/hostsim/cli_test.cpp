// The hostsim program: its output and exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "test_support.h"

namespace {

using hostsim_test::Fixture;
using ::testing::HasSubstr;
using ::testing::Not;

struct Outcome {
  int status;
  std::string output;
};

Outcome RunHostsim(const std::string& arguments) {
  const std::string command = std::string("'") + HOSTSIM_BIN + "' " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, ""};
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string Dll(const char* name) { return "--dll '" + Fixture(name).string() + "'"; }

TEST(Cli, PrintsEventsAndHooksAsJson) {
  const Outcome o =
      RunHostsim(Dll("hs_patcher.dll") +
                 " --layout game --json --call cdecl:install_jump_hook:arg=0x82A100:arg=0xEDB010");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_THAT(o.output, HasSubstr("\"entry_result\":1"));
  EXPECT_THAT(o.output, HasSubstr("{\"type\":\"protect\",\"address\":\"0x82A100\",\"length\":1,"
                                  "\"protection\":\"0x40\",\"previous\":\"0x20\",\"ok\":true}"));
  EXPECT_THAT(o.output,
              HasSubstr("{\"type\":\"write\",\"address\":\"0x82A100\",\"bytes\":\"e9\"}"));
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
  EXPECT_THAT(o.output, HasSubstr("result: ok"));

  const Outcome summary =
      RunHostsim(Dll("hs_startup.dll") + " --summary --cwd '" + dir.path().string() + "'");
  EXPECT_EQ(summary.status, 0) << summary.output;
  EXPECT_EQ(summary.output,
            "hs_startup.dll: entry 1, files 1/1 found, 0 host writes, 0 hooks, 1 messages "
            "(\"from the file\"), 0 violations: ok\n");
}

TEST(Cli, ExitsWithOneOnAViolationAFaultOrABrokenConvention) {
  const std::string cases[] = {
      Dll("hs_patcher.dll") + " --layout game --call cdecl:store_byte:arg=0x82A000:arg=0x90",
      Dll("hs_startup.dll") + " --call cdecl:call_missing_import",
      Dll("hs_conventions.dll") + " --call stdcall:add_cdecl:arg=1:arg=2",
      Dll("hs_conventions.dll") + " --call cdecl:no_such_export",
      "--dll /nonexistent/plugin.dll",
  };
  for (const std::string& args : cases) {
    const Outcome o = RunHostsim(args);
    EXPECT_EQ(o.status, 1) << args << "\n" << o.output;
    EXPECT_THAT(o.output, Not(HasSubstr("result: ok"))) << args;
  }
}

TEST(Cli, ExitsWithTwoOnAUsageError) {
  for (const char* args : {"", "--dll", "--dll x.dll --bogus", "--dll x.dll --call fastcall:0x1",
                           "--dll x.dll --base zero", "--dll x.dll --layout /no/such.layout"}) {
    const Outcome o = RunHostsim(args);
    EXPECT_EQ(o.status, 2) << args << "\n" << o.output;
    EXPECT_THAT(o.output, HasSubstr("usage: hostsim")) << args;
  }
}

}  // namespace
