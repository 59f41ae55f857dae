// --fix changes nothing but the encoding and the mark, or nothing at all: it
// refuses what it cannot convert faithfully, never overwrites FILE.orig, and
// touches no path but FILE, FILE.orig and its own new file beside them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_datcheck.h"
#include "support/scratch_directory.h"

namespace {

using datcheck_test::Bytes;
using datcheck_test::Listing;
using datcheck_test::Printed;
using datcheck_test::RunDatcheck;
using test_support::ScratchDirectory;
using test_support::WorkingDirectory;

// Refused: exit 2, a reason on stderr, nothing on stdout, and the folder
// exactly as it was.
TEST(FixTest, RefusesWhatItCannotConvertFaithfully) {
  const struct Case {
    const char* what;
    const char* file;
    std::string bytes;
    const char* why;
  } cases[] = {
      {"UTF-8 and Windows-1252 in one file", "reservenames.dat",
       "TEAM 1 \"M\xC3\xBCnchen\"\r\nTEAM 2 \"Malm\xF6\"\r\n",
       "part UTF-8 and part another encoding"},
      {"no text", "reservenames.dat", std::string("TEAM 1 \"\xF6\x01\x02\"\n"), "not a text file"},
      {"UTF-16 cut in half", "reservenames.dat",
       std::string("\xFF\xFET\x00"
                   "E\x00"
                   "A",
                   7),
       "odd number of bytes"},
      {"UTF-16 with half a character", "reservenames.dat",
       std::string("\xFF\xFEx\x00\n\x00\x3D\xD8\n\x00", 10), "line 2 holds half a character"},
      {"a season year file with a letter Windows-1252 lacks", "season.dat",
       std::string("\xFF\xFE#\x00\x01\x01\n\x00", 8), "line 1 holds U+0101"},
      {"a file that is not there", "season.dat", "", "cannot open it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    WorkingDirectory here(dir.path());
    if (std::string(c.what) != "a file that is not there") dir.Write(c.file, c.bytes);
    const std::vector<std::string> before = Listing(".");
    const Printed run = RunDatcheck({"--fix", c.file});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(std::string("datcheck: --fix: ") + c.file + ": not changed: "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
    EXPECT_EQ(Listing("."), before);
    if (!before.empty()) {
      EXPECT_EQ(Bytes(c.file), c.bytes);
    }
  }
}

// FILE.orig is never overwritten, nor anything at the new file's place.
TEST(FixTest, NeverOverwritesWhatIsThere) {
  const std::string ansi = "TEAM 1 \"Malm\xF6\"\r\n";
  for (const char* in_the_way : {"reservenames.dat.orig", "reservenames.dat.datcheck-new"}) {
    SCOPED_TRACE(in_the_way);
    ScratchDirectory dir;
    WorkingDirectory here(dir.path());
    dir.Write("reservenames.dat", ansi);
    dir.Write(in_the_way, "kept");
    const Printed run = RunDatcheck({"--fix", "reservenames.dat"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("not changed"), std::string::npos) << run.err;
    EXPECT_EQ(Bytes("reservenames.dat"), ansi);
    EXPECT_EQ(Bytes(in_the_way), "kept");
    EXPECT_EQ(Listing("."), (std::vector<std::string>{"reservenames.dat", in_the_way}));
  }
}

// Links are neither followed nor written through: a link at FILE.orig, even
// one to nowhere, is something there; FILE as a link is moved to FILE.orig
// and what it points to stays as it was.
TEST(FixTest, LinksAreNotFollowed) {
  const std::string ansi = "TEAM 1 \"Malm\xF6\"\r\n";
  {
    ScratchDirectory dir;
    WorkingDirectory here(dir.path());
    dir.Write("reservenames.dat", ansi);
    std::filesystem::create_symlink("elsewhere.dat", "reservenames.dat.orig");
    EXPECT_EQ(RunDatcheck({"--fix", "reservenames.dat"}).status, 2);
    EXPECT_FALSE(std::filesystem::exists("elsewhere.dat"));
    EXPECT_EQ(Bytes("reservenames.dat"), ansi);
  }
  {
    ScratchDirectory dir;
    WorkingDirectory here(dir.path());
    dir.Write("target/names.txt", ansi);
    std::filesystem::create_symlink("target/names.txt", "reservenames.dat");
    const Printed run = RunDatcheck({"--fix", "reservenames.dat"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Bytes("target/names.txt"), ansi);
    EXPECT_FALSE(std::filesystem::is_symlink("reservenames.dat"));
    EXPECT_EQ(Bytes("reservenames.dat"), "TEAM 1 \"Malm\xC3\xB6\"\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink("reservenames.dat.orig"));
    EXPECT_EQ(std::filesystem::read_symlink("reservenames.dat.orig"), "target/names.txt");
  }
}

// Line ends of every kind, a last line without one, and the lines after a
// byte the plug-in stopped at: all there after the fix, and the fixed file
// is checked (the same exit status as a check of it).
TEST(FixTest, ChangesOnlyTheEncoding) {
  ScratchDirectory dir;
  WorkingDirectory here(dir.path());
  dir.Write("reservenames.dat", "COUNTRY 14 \"%s M\xFCnchen\"\rTEAM 1 \"\xE9\"\nTEAM 1 \"x\"");
  const Printed run = RunDatcheck({"--fix", "--json", "reservenames.dat"});
  EXPECT_EQ(Bytes("reservenames.dat"),
            "COUNTRY 14 \"%s M\xC3\xBCnchen\"\rTEAM 1 \"\xC3\xA9\"\nTEAM 1 \"x\"");
  // A CR alone ends no line for the plug-in: line 1 runs on, with four
  // quotes in it, which earns a warning.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("\"fix\":{\"outcome\":\"fixed\",\"from\":\"windows-1252\",\"to\":"
                         "\"utf-8\",\"original\":\"reservenames.dat.orig\"},\"exit\":1}\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\"code\":\"quote_after_name\""), std::string::npos);

  // A file already as its plug-in reads it: nothing written, the check's
  // status.
  dir.Write("season.dat", "SEASON_START_YEAR 2O15\n");
  const Printed nothing = RunDatcheck({"--json", "--fix", "season.dat"});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_NE(nothing.out.find("\"fix\":{\"outcome\":\"nothing_to_fix\",\"from\":\"utf-8\",\"to\":"
                             "null,\"original\":null}"),
            std::string::npos)
      << nothing.out;
  EXPECT_EQ(Listing("."),
            (std::vector<std::string>{"reservenames.dat", "reservenames.dat.orig", "season.dat"}));
}

}  // namespace
