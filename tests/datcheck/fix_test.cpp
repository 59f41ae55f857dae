// --fix changes nothing but the encoding, the mark and line ends of a CR
// alone, or nothing at all: it refuses what it cannot convert faithfully,
// never overwrites FILE.orig, and touches no path but FILE, FILE.orig and its
// own new file beside them.
#include "datcheck/fix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "datcheck/file_errors.h"
#include "datcheck/platform.h"
#include "run_datcheck.h"
#include "support/access_checks.h"
#include "support/json_reader.h"
#include "support/scratch_directory.h"

namespace {

using datcheck_test::Bytes;
using datcheck_test::Joined;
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

// FILE.orig is never overwritten, and the check never offers --fix while it
// is there; a leftover FILE.datcheck-new of an interrupted --fix is left as
// it is, and the new bytes take a name of their own.
TEST(FixTest, NeverOverwritesWhatIsThere) {
  const std::string ansi = "TEAM 1 \"Malm\xF6\"\r\n";
  {
    ScratchDirectory dir;
    WorkingDirectory here(dir.path());
    dir.Write("reservenames.dat", ansi);
    dir.Write("reservenames.dat.orig", "kept");
    const Printed check = RunDatcheck({"reservenames.dat"});
    EXPECT_NE(Joined(check.out).find("To fix: in Notepad, File > Save As, Encoding \"UTF-8\", "
                                     "Save; or move reservenames.dat.orig away, then run "
                                     "datcheck --fix reservenames.dat"),
              std::string::npos)
        << check.out;
    const Printed run = RunDatcheck({"--fix", "reservenames.dat"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("not changed: reservenames.dat.orig already exists"), std::string::npos)
        << run.err;
    EXPECT_EQ(Bytes("reservenames.dat"), ansi);
    EXPECT_EQ(Bytes("reservenames.dat.orig"), "kept");
    EXPECT_EQ(Listing("."),
              (std::vector<std::string>{"reservenames.dat", "reservenames.dat.orig"}));
  }
  {
    ScratchDirectory dir;
    WorkingDirectory here(dir.path());
    dir.Write("reservenames.dat", ansi);
    dir.Write("reservenames.dat.datcheck-new", "left over");
    const Printed check = RunDatcheck({"reservenames.dat"});
    EXPECT_NE(Joined(check.out).find("or run: datcheck --fix reservenames.dat"), std::string::npos)
        << check.out;
    const Printed run = RunDatcheck({"--fix", "reservenames.dat"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Bytes("reservenames.dat"), "TEAM 1 \"Malm\xC3\xB6\"\r\n");
    EXPECT_EQ(Bytes("reservenames.dat.orig"), ansi);
    EXPECT_EQ(Bytes("reservenames.dat.datcheck-new"), "left over");
    EXPECT_EQ(Listing("."),
              (std::vector<std::string>{"reservenames.dat", "reservenames.dat.datcheck-new",
                                        "reservenames.dat.orig"}));
  }
}

// --fix is never a moment without FILE: stopped (as by a kill or a power
// cut) before each of its changes of the file system, FILE holds the old
// bytes or the new ones, whole; a change that fails leaves the folder as it
// was (the original back at FILE when the replacing rename fails, as when a
// virus scanner holds the file).
TEST(FixTest, FileIsAlwaysTheOldOrTheNew) {
  const std::string ansi = "TEAM 1 \"Malm\xF6\"\r\n", utf8 = "TEAM 1 \"Malm\xC3\xB6\"\r\n";
  static int stop_at = 0, changes = 0;
  static std::string refused;
  // Stopped before its n-th change: the changes before it are done, the
  // process ends there.
  const struct Stop {
    int before;
    std::string file;
    std::vector<std::string> listing;
  } stops[] = {
      {1, ansi, {"reservenames.dat"}},
      {2, ansi, {"reservenames.dat", "reservenames.dat.datcheck-new"}},
      {3, ansi, {"reservenames.dat", "reservenames.dat.datcheck-new", "reservenames.dat.orig"}},
      {4, utf8, {"reservenames.dat", "reservenames.dat.orig"}},
  };
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.before);
    ScratchDirectory dir;
    WorkingDirectory here(dir.path());
    dir.Write("reservenames.dat", ansi);
    const pid_t child = ::fork();
    if (child == 0) {
      stop_at = stop.before;
      datcheck::platform::SetChangeGate([](const char*, const std::string&) {
        if (++changes == stop_at) ::_exit(0);
        return true;
      });
      datcheck::FixFile("reservenames.dat", datcheck::FileKind::kNames, {});
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(Bytes("reservenames.dat"), stop.file);
    EXPECT_EQ(Listing("."), stop.listing);
  }

  // A change that fails: nothing left behind, FILE as it was.
  for (const char* failing : {"create", "keep", "replace"}) {
    SCOPED_TRACE(failing);
    ScratchDirectory dir;
    WorkingDirectory here(dir.path());
    dir.Write("reservenames.dat", ansi);
    refused = failing;
    datcheck::platform::SetChangeGate(
        [](const char* change, const std::string&) { return change != refused; });
    const datcheck::FixResult fix =
        datcheck::FixFile("reservenames.dat", datcheck::FileKind::kNames, {});
    datcheck::platform::SetChangeGate(nullptr);
    EXPECT_EQ(fix.outcome, datcheck::FixOutcome::kRefused);
    EXPECT_EQ(Bytes("reservenames.dat"), ansi);
    EXPECT_EQ(Listing("."), std::vector<std::string>{"reservenames.dat"});
  }

  // A replace that fails with FILE gone (another program took it away at that
  // moment): the original is put back at FILE.
  {
    ScratchDirectory dir;
    WorkingDirectory here(dir.path());
    dir.Write("reservenames.dat", ansi);
    datcheck::platform::SetChangeGate([](const char* change, const std::string& path) {
      if (std::string_view(change) != "replace") return true;
      std::remove(path.c_str());
      return false;
    });
    const datcheck::FixResult fix =
        datcheck::FixFile("reservenames.dat", datcheck::FileKind::kNames, {});
    datcheck::platform::SetChangeGate(nullptr);
    EXPECT_EQ(fix.outcome, datcheck::FixOutcome::kRefused);
    EXPECT_EQ(Bytes("reservenames.dat"), ansi);
    EXPECT_EQ(Listing("."), std::vector<std::string>{"reservenames.dat"});
  }
}

// --json prints one object whatever --fix does, a refusal included.
TEST(FixTest, JsonIsOneObjectWhenRefused) {
  ScratchDirectory dir;
  WorkingDirectory here(dir.path());
  dir.Write("reservenames.dat", "TEAM 1 \"M\xC3\xBCnchen\"\r\nTEAM 2 \"Malm\xF6\"\r\n");
  const Printed run = RunDatcheck({"--fix", "--json", "reservenames.dat"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "");
  Json doc;
  ASSERT_TRUE(ParseJson(run.out, &doc)) << run.out;
  EXPECT_EQ(doc["file"].string, "reservenames.dat");
  EXPECT_TRUE(doc["lines"].items.empty());
  EXPECT_EQ(doc["fix"]["outcome"].string, "refused");
  EXPECT_NE(doc["fix"]["why"].string.find("part UTF-8 and part another encoding"),
            std::string::npos);
  EXPECT_EQ(doc["fix"]["original"].type, Json::Type::kNull);
  EXPECT_EQ(doc["exit"].number, 2);
}

// The largest file --fix takes, 16 MiB, is fixed; one byte more and the
// check says --fix cannot, and --fix changes nothing.
TEST(FixTest, SixteenMebibytesAndOneByteMore) {
  for (const std::size_t size : {std::size_t{16} << 20, (std::size_t{16} << 20) + 1}) {
    SCOPED_TRACE(size);
    ScratchDirectory dir;
    WorkingDirectory here(dir.path());
    std::string bytes = "TEAM 1 \"Malm\xF6\"\r\n#";
    bytes.resize(size - 2, ' ');
    bytes += "\r\n";
    dir.Write("reservenames.dat", bytes);
    const bool fits = size == std::size_t{16} << 20;
    const std::string check = Joined(RunDatcheck({"reservenames.dat"}).out);
    EXPECT_EQ(check.find("datcheck --fix cannot: it is larger than 16 MiB") == std::string::npos,
              fits)
        << check.substr(0, 2000);
    EXPECT_EQ(check.find("or run: datcheck --fix reservenames.dat") != std::string::npos, fits);
    const Printed run = RunDatcheck({"--fix", "reservenames.dat"});
    EXPECT_EQ(run.status, fits ? 0 : 2);
    if (fits) {
      EXPECT_EQ(Bytes("reservenames.dat").size(), size + 1);  // ö in two bytes
    } else {
      EXPECT_NE(run.err.find("larger than 16 MiB"), std::string::npos) << run.err;
      EXPECT_EQ(Bytes("reservenames.dat"), bytes);
      EXPECT_EQ(Listing("."), std::vector<std::string>{"reservenames.dat"});
    }
  }
}

// datcheck's one reader of whole files, which --fix, the check, --game and
// --install's DLLs read with, each with its own limit: a file of the limit is
// read, one byte more is not; a folder, a FIFO (without waiting on it), a
// missing file and a file that does not start as asked each say so; what
// sees the pieces sees a file over the limit to its end.
TEST(ReadWholeFileTest, OutcomeAtTheLimitAndOtherwise) {
  using datcheck::platform::FileRead;
  ScratchDirectory dir;
  dir.Write("five", "MZabc");
  dir.Write("one", "M");
  std::filesystem::create_directories(dir.path() / "folder");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  const struct {
    const char* file;
    std::uint64_t limit;
    const char* start;
    FileRead outcome;
    std::string bytes;
  } kCases[] = {
      {"five", 5, "", FileRead::kRead, "MZabc"},     {"five", 5, "MZ", FileRead::kRead, "MZabc"},
      {"five", 4, "", FileRead::kTooLarge, ""},      {"five", 4, "MZ", FileRead::kTooLarge, ""},
      {"five", 5, "PE", FileRead::kOtherStart, ""},  {"one", 5, "MZ", FileRead::kOtherStart, ""},
      {"folder", 5, "", FileRead::kFolder, ""},      {"fifo", 5, "", FileRead::kDevice, ""},
      {"missing", 5, "", FileRead::kCannotOpen, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + " limit " + std::to_string(c.limit) + " start " + c.start);
    std::vector<std::uint8_t> bytes = {1, 2, 3};
    int error = 0;
    EXPECT_EQ(datcheck::platform::ReadWholeFile((dir.path() / c.file).string(), c.limit, &bytes,
                                                &error, c.start),
              c.outcome);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
    if (c.outcome == FileRead::kCannotOpen) {
      EXPECT_EQ(error, ENOENT);
    }
  }
  for (const std::uint64_t limit : {5, 4}) {
    std::string seen;
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(
        datcheck::platform::ReadWholeFile((dir.path() / "five").string(), limit, &bytes, nullptr,
                                          {}, [&](std::string_view piece) { seen += piece; }),
        limit == 5 ? FileRead::kRead : FileRead::kTooLarge);
    EXPECT_EQ(seen, "MZabc");
  }
}

// A season.dat that is no text, with carriage returns alone: nothing is
// planned, and --fix says so.
TEST(FixTest, NothingPlannedForAFileThatIsNoText) {
  const std::string bytes("SEASON_START_YEAR 2015\r\x01\x02\x00\x00\rx\r", 31);
  std::string fixed;
  EXPECT_EQ(datcheck::PlanFix(bytes, datcheck::FileKind::kSeason, {}, &fixed).outcome,
            datcheck::FixOutcome::kNothingToFix);
  ScratchDirectory dir;
  WorkingDirectory here(dir.path());
  dir.Write("season.dat", bytes);
  const Printed run = RunDatcheck({"--fix", "season.dat"});
  EXPECT_NE(run.out.find("Nothing to fix: season.dat is not text"), std::string::npos) << run.out;
  EXPECT_EQ(Bytes("season.dat"), bytes);
  EXPECT_EQ(Listing("."), std::vector<std::string>{"season.dat"});
}

// A folder datcheck may not write in: the check does not offer --fix, and
// --fix changes nothing.
TEST(FixTest, FolderWithoutWritePermission) {
  ScratchDirectory dir;
  const std::string ansi = "TEAM 1 \"Malm\xF6\"\r\n";
  dir.Write("locked/reservenames.dat", ansi);
  std::filesystem::permissions(dir.path() / "locked", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_exec);
  test_support::AccessChecksEnforced bound;
  if (!bound.enforced()) GTEST_SKIP() << "file permissions do not bind this process";
  WorkingDirectory here(dir.path());
  const Printed check = RunDatcheck({"locked/reservenames.dat"});
  EXPECT_NE(Joined(check.out).find("(datcheck --fix cannot: its folder cannot be written to"),
            std::string::npos)
      << check.out;
  const Printed run = RunDatcheck({"--fix", "locked/reservenames.dat"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("not changed: its folder cannot be written to"), std::string::npos)
      << run.err;
  EXPECT_EQ(Bytes("locked/reservenames.dat"), ansi);
  EXPECT_EQ(Listing("locked"), std::vector<std::string>{"reservenames.dat"});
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

// The seam reports a kind of error; the words are datcheck's, the same for
// every call that meets it (natively: no error number after the system's own
// words).
TEST(FixTest, ErrorsAreWordedOnceForEveryCall) {
  namespace platform = datcheck::platform;
  using platform::ErrorKind;
  const struct {
    platform::SystemError error;
    const char* words;
  } cases[] = {
      {{ErrorKind::kNotFound, 2, {}}, "not found"},
      {{ErrorKind::kAccessDenied, 13, {}}, "access denied"},
      {{ErrorKind::kAlreadyExists, 17, {}}, "already exists"},
      {{ErrorKind::kDiskFull, 28, {}}, "the disk is full"},
      {{ErrorKind::kInUse, 32, {}}, "in use by another program"},
      {{ErrorKind::kNotAFolder, 20, {}}, "not a folder"},
      {{ErrorKind::kFolderNotWritable, 13, "Permission denied"},
       "its folder cannot be written to (Permission denied)"},
      {{ErrorKind::kReadOnlyFile, 0, {}},
       "the file is read-only (in Explorer, Properties, clear \"Read-only\")"},
      {{ErrorKind::kOther, 5, "Input/output error"}, "Input/output error"},
  };
  for (const auto& c : cases) EXPECT_EQ(datcheck::ErrorText(c.error), c.words);
  const platform::SystemError full{ErrorKind::kDiskFull, 28, {}};
  EXPECT_EQ(datcheck::ChangeFailed({platform::Step::kCreate, full}, "a.new"),
            "cannot create a.new: the disk is full");
  EXPECT_EQ(datcheck::ChangeFailed({platform::Step::kWrite, full}, "a.new"),
            "cannot write a.new: the disk is full");
  EXPECT_EQ(datcheck::ChangeFailed({platform::Step::kRename, full}, "a.new", "a"),
            "cannot rename a.new: the disk is full (to a)");
}

}  // namespace
