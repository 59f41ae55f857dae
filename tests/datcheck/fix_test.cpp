// --fix changes nothing but the encoding, the mark and line ends of a CR
// alone, or nothing at all: it refuses what it cannot convert faithfully,
// never overwrites FILE.orig, and touches no path but FILE, FILE.orig and its
// own new file beside them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_datcheck.h"
#include "support/json_reader.h"
#include "support/scratch_directory.h"

namespace {

using datcheck_test::Bytes;
using datcheck_test::Listing;
using datcheck_test::Printed;
using datcheck_test::RunDatcheck;
using test_support::Json;
using test_support::ParseJson;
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
      {"a season file in UTF-16 with half a character", "season.dat",
       std::string("\xFF\xFE#\x00\x00\xDC\n\x00", 8), "line 1 holds half a character"},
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
// byte the plug-in stopped at: all there after the fix, each CR alone (the
// last one too) with a line feed after it, and the fixed file is checked
// (the same exit status as a check of it).
TEST(FixTest, ChangesOnlyTheEncodingAndLineEnds) {
  ScratchDirectory dir;
  WorkingDirectory here(dir.path());
  dir.Write("reservenames.dat",
            "COUNTRY 14 \"%s M\xFCnchen\"\rTEAM 1 \"\xE9\"\nTEAM 1 \"x\"\r\n\r\r\nTEAM 2 \"y\"\r");
  const Printed run = RunDatcheck({"--fix", "--json", "reservenames.dat"});
  EXPECT_EQ(Bytes("reservenames.dat"),
            "COUNTRY 14 \"%s M\xC3\xBCnchen\"\r\nTEAM 1 \"\xC3\xA9\"\nTEAM 1 \"x\"\r\n\r\r\nTEAM 2 "
            "\"y\"\r\n");
  // Now the second TEAM 1 is a line of its own, and never used.
  EXPECT_EQ(run.status, 1);
  Json doc;
  ASSERT_TRUE(ParseJson(run.out, &doc)) << run.out;
  const Json& fix = doc["fix"];
  EXPECT_EQ(fix["outcome"].string, "fixed");
  EXPECT_EQ(fix["from"].string, "windows-1252");
  EXPECT_EQ(fix["to"].string, "utf-8");
  EXPECT_EQ(fix["original"].string, "reservenames.dat.orig");
  EXPECT_EQ(fix["line_ends"].number, 2);  // the file's last one too
  EXPECT_FALSE(fix["mark_removed"].boolean);
  EXPECT_TRUE(fix["replaced"].items.empty());
  EXPECT_EQ(doc["exit"].number, 1);
  EXPECT_EQ(doc["country_entries"].number, 1);
  EXPECT_EQ(doc["team_entries"].number, 3);
  EXPECT_EQ(doc["lines"].items[2]["warnings"].items[0]["code"].string, "same_id");

  // A file already as its plug-in reads it: nothing written, the check's
  // status.
  dir.Write("season.dat", "SEASON_START_YEAR 2O15\n");
  const Printed nothing = RunDatcheck({"--json", "--fix", "season.dat"});
  EXPECT_EQ(nothing.status, 1);
  ASSERT_TRUE(ParseJson(nothing.out, &doc)) << nothing.out;
  EXPECT_EQ(doc["fix"]["outcome"].string, "nothing_to_fix");
  EXPECT_EQ(doc["fix"]["from"].string, "utf-8");
  EXPECT_EQ(doc["fix"]["to"].type, Json::Type::kNull);
  EXPECT_EQ(doc["fix"]["original"].type, Json::Type::kNull);
  EXPECT_EQ(Listing("."),
            (std::vector<std::string>{"reservenames.dat", "reservenames.dat.orig", "season.dat"}));
}

}  // namespace
