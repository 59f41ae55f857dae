// The emulated C run-time's files: paths relative to the emulated current
// directory, binary and text mode as msvcrt reads them, and the file events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using hostsim::Process;
using hostsim_test::Bytes;
using hostsim_test::Export;
using hostsim_test::Fixture;

constexpr std::string_view kSettings =
    "A\r\nB\rC\x1A"
    "after";

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("plugins/fixture.dat", std::string(kSettings));
    dir_.Write("plugins/sub/other.dat", "x");
    hostsim::Config config;
    config.cwd = dir_.path();
    p_ = std::make_unique<Process>(config);
    load_ = p_->LoadDll(Fixture("hs_startup.dll"));
    ASSERT_TRUE(load_.ok()) << load_.error;
    p_->ClearEvents();
  }
  // The bytes a reader export got, or nullopt when fopen returned NULL.
  std::optional<std::string> Read(const char* reader, const std::string& path,
                                  const std::string& mode) {
    const std::uint32_t out = p_->Allocate(64);
    const hostsim::CallResult r = p_->CallCdecl(
        Export(*p_, load_, reader), {p_->AllocateString(path), p_->AllocateString(mode), out, 64});
    EXPECT_TRUE(r.ok()) << r.Problem();
    const auto n = static_cast<std::int32_t>(r.eax);
    if (n == -1) return std::nullopt;
    EXPECT_GE(n, 0) << reader << " did not end at EOF";
    const auto bytes = p_->ReadMemory(out, static_cast<std::uint32_t>(n < 0 ? -n : n));
    return std::string(bytes.begin(), bytes.end());
  }

  hostsim_test::TempDir dir_;
  std::unique_ptr<Process> p_;
  hostsim::LoadResult load_;
};

TEST_F(Files, MapPathsOntoTheCurrentDirectoryAndReadLikeMsvcrt) {
  struct Case {
    const char* path;
    const char* mode;
    std::optional<std::string> bytes;
  };
  const std::string binary(kSettings);
  const Case cases[] = {
      {"plugins\\fixture.dat", "rb", binary},
      {"plugins/fixture.dat", "rb", binary},
      {"PLUGINS\\Fixture.DAT", "rb", binary},  // Windows ignores case
      {".\\plugins\\sub\\..\\fixture.dat", "rb", binary},
      {"C:\\Games\\plugins\\fixture.dat", "rb", binary},  // under the current directory
      // Text mode: CR LF reads as LF, a lone CR stays, Ctrl-Z ends the file.
      {"plugins\\fixture.dat", "r", std::string("A\nB\rC")},
      {"plugins\\fixture.dat", "rt", std::string("A\nB\rC")},
      {"plugins\\missing.dat", "rb", std::nullopt},
      {"plugins", "rb", std::nullopt},  // a directory
      {"plugins\\sub", "rb", std::nullopt},
      {"..\\plugins\\fixture.dat", "rb", std::nullopt},  // outside the current directory
      {"D:\\Games\\plugins\\fixture.dat", "rb", std::nullopt},
      {"\\plugins\\fixture.dat", "rb", std::nullopt},
      {"plugins\\fixture.dat", "wb", std::nullopt},  // nothing is written
      {"plugins\\fixture.dat", "ab", std::nullopt},
  };
  for (const char* reader : {"read_file", "read_file_by_char"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(reader) + " " + c.path + " " + c.mode);
      p_->ClearEvents();
      EXPECT_EQ(Read(reader, c.path, c.mode), c.bytes);
      const auto files = p_->EventsOf(hostsim::EventType::kFile);
      ASSERT_EQ(files.size(), 1u);
      EXPECT_EQ(files[0].api, "fopen");
      EXPECT_EQ(files[0].path, c.path);
      EXPECT_EQ(files[0].mode, c.mode);
      EXPECT_EQ(files[0].ok, c.bytes.has_value());
    }
  }
}

TEST_F(Files, AddedFilesComeBeforeTheDirectory) {
  p_->AddFile("plugins/fixture.dat", Bytes("in memory"));
  p_->AddFile("plugins\\only_here.dat", Bytes("\x01\x02"));
  EXPECT_EQ(Read("read_file", "plugins\\fixture.dat", "rb"), "in memory");
  EXPECT_EQ(Read("read_file", "Plugins/Only_Here.dat", "rb"), "\x01\x02");
  EXPECT_EQ(Read("read_file", "plugins\\sub\\other.dat", "rb"), "x");
}

TEST(FilesAtStartUp, ThePluginLikeConstructorReadsItsSettings) {
  for (const bool present : {false, true}) {
    hostsim_test::TempDir dir;
    if (present) dir.Write("plugins/fixture.dat", "season 2031");
    hostsim::Config config;
    config.cwd = dir.path();
    Process p(config);
    const hostsim::LoadResult load = p.LoadDll(Fixture("hs_startup.dll"));
    ASSERT_TRUE(load.ok()) << load.error;
    ASSERT_EQ(p.Events().size(), 2u);
    EXPECT_EQ(p.Events()[0].path, "plugins\\fixture.dat");
    EXPECT_EQ(p.Events()[0].ok, present);
    EXPECT_EQ(p.Events()[1].text, present ? "season 2031" : "no settings");
  }
}

}  // namespace
