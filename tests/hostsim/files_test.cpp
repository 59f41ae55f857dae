// The emulated files: paths relative to the emulated current directory,
// binary and text mode as msvcrt reads them, the KERNEL32 functions that
// write, rename and delete in the Linux directory behind it and nowhere
// else, and the file events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <tuple>
#include <utility>

#include "hostsim/report.h"
#include "support/access_checks.h"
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

namespace {

using hostsim::EventType;

constexpr std::uint32_t kRead = 0x80000000, kWrite = 0x40000000;
constexpr std::uint32_t kShareRead = 0x1, kShareWrite = 0x2;
constexpr std::uint32_t kShareAll = 0x7;  // with FILE_SHARE_DELETE
constexpr std::uint32_t kCreateNew = 1, kCreateAlways = 2, kOpenExisting = 3, kOpenAlways = 4,
                        kTruncateExisting = 5;
constexpr std::uint32_t kFailed = 0xFFFFFFFF;  // INVALID_HANDLE_VALUE, INVALID_FILE_ATTRIBUTES
constexpr std::uint32_t kReplace = 0x1, kWriteThrough = 0x8;  // MOVEFILE_*
// What a call left in the last error when it set none.
constexpr std::uint32_t kUntouched = 0xDEAD;

// The KERNEL32 file functions through their thunks, in a process whose
// current directory C:\Tools is the Linux directory root/Tools. Beside it,
// root/victim.dat stands where a path that climbed out would land; in memory
// are added.dat and mem\deep.dat.
class FileWrites : public ::testing::Test {
 protected:
  struct Result {
    std::uint32_t eax, error;
  };

  void SetUp() override {
    root_.Write("victim.dat", "outside");
    root_.Write("Tools/existing.dat", "old bytes");
    root_.Write("Tools/sub/inner.dat", "inner");
    hostsim::Config config;
    config.exe_path = "C:\\Tools\\prog.exe";
    config.cwd = root_.path() / "Tools";
    p_ = std::make_unique<Process>(config);
    p_->AddFile("added.dat", Bytes("in memory"));
    p_->AddFile("mem\\deep.dat", Bytes("deep"));
    before_ = Tree();
  }

  Result Call(const char* name, std::vector<std::uint32_t> args) {
    auto api = [&](const char* n) { return p_->ProcAddress("kernel32.dll", n); };
    EXPECT_TRUE(p_->CallStdcall(api("SetLastError"), {kUntouched}).ok());
    const hostsim::CallResult r = p_->CallStdcall(api(name), std::move(args));
    EXPECT_TRUE(r.ok()) << name << ": " << r.Problem();
    return {r.eax, p_->CallStdcall(api("GetLastError"), {}).eax};
  }
  std::uint32_t W(const std::string& text) { return p_->AllocateWideString(text); }
  Result Create(const std::string& path, std::uint32_t access, std::uint32_t disposition,
                std::uint32_t share = 0) {
    return Call("CreateFileW", {W(path), access, share, 0, disposition, 0x80, 0});
  }
  Result Write(std::uint32_t handle, const std::string& bytes) {
    const std::uint32_t written = p_->Allocate(4);
    p_->WriteDword(written, 0xAAAAAAAA);
    const Result r = Call("WriteFile", {handle, p_->AllocateString(bytes),
                                        static_cast<std::uint32_t>(bytes.size()), written, 0});
    return {p_->ReadDword(written), r.eax == 1 ? 0 : r.error};
  }
  Result Close(std::uint32_t handle) { return Call("CloseHandle", {handle}); }
  Result Delete(const std::string& path) { return Call("DeleteFileW", {W(path)}); }
  Result Move(const std::string& from, const std::string& to, std::uint32_t flags) {
    return Call("MoveFileExW", {W(from), W(to), flags});
  }
  Result Attributes(const std::string& path) { return Call("GetFileAttributesW", {W(path)}); }

  // Everything under root: files with their bytes, folders as "<dir>", links
  // as "-> target".
  std::map<std::string, std::string> Tree() const {
    std::map<std::string, std::string> tree;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_.path())) {
      const std::string name = std::filesystem::relative(e.path(), root_.path()).string();
      if (e.is_symlink())
        tree[name] = "-> " + std::filesystem::read_symlink(e.path()).string();
      else if (e.is_directory())
        tree[name] = "<dir>";
      else
        tree[name] = Contents(e.path());
    }
    return tree;
  }
  static std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The tree as SetUp left it, with changes: a name to bytes, or to
  // std::nullopt when it went.
  std::map<std::string, std::string> TreeWith(
      const std::map<std::string, std::optional<std::string>>& changes) const {
    std::map<std::string, std::string> tree = before_;
    for (const auto& [name, bytes] : changes)
      if (bytes)
        tree[name] = *bytes;
      else
        tree.erase(name);
    return tree;
  }

  hostsim_test::TempDir root_;
  std::unique_ptr<Process> p_;
  std::map<std::string, std::string> before_;
};

// CREATE_NEW of each path: where it lands in the Linux directory, or the
// error that refused it. Only places inside the current directory are
// reached, however the path climbs, whichever drive or prefix it names.
TEST_F(FileWrites, CreateReachesOnlyTheCurrentDirectory) {
  struct Case {
    const char* path;
    std::uint32_t error;  // 0: created
    const char* lands;    // under root
  };
  const Case cases[] = {
      {"new.dat", 0, "Tools/new.dat"},
      {"sub\\a.dat", 0, "Tools/sub/a.dat"},
      {"SUB/B.dat", 0, "Tools/sub/B.dat"},  // the folder matched ignoring case, the name as given
      {"C:\\Tools\\c.dat", 0, "Tools/c.dat"},
      {"c:/tools/sub/../d.dat", 0, "Tools/d.dat"},
      {"C:e.dat", 0, "Tools/e.dat"},                    // drive-relative: the current directory
      {"sub\\..\\..\\Tools\\f.dat", 0, "Tools/f.dat"},  // out and back in: C:\Tools\f.dat
      {"g.dat. . ", 0, "Tools/g.dat"},                  // trailing dots and spaces go
      {"..\\victim.dat", 5, ""},
      {"sub\\..\\..\\escape.dat", 5, ""},
      {"..\\..\\..\\..\\escape.dat", 5, ""},
      {"C:\\escape.dat", 5, ""},
      {"\\escape.dat", 5, ""},
      {"/Tools/../escape.dat", 5, ""},
      {"D:\\Tools\\escape.dat", 5, ""},
      {"D:escape.dat", 5, ""},
      {"C:\\Tools2\\escape.dat", 5, ""},  // a sibling whose name starts the same
      {"\\\\server\\share\\escape.dat", 5, ""},
      {"\\\\?\\C:\\Tools\\h.dat", 0, "Tools/h.dat"},  // whole, taken as it is
      {"\\\\?\\C:\\Tools\\..\\escape.dat", 5, ""},    // where ".." is a name
      {"\\\\?\\C:\\escape.dat", 5, ""},
      {"\\\\?\\C:/Tools/escape.dat", 5, ""},  // where '/' is no separator
      {"\\\\.\\C:\\Tools\\escape.dat", 5, ""},
      {"//?/C:/Tools/escape.dat", 5, ""},
      {"NUL", 5, ""},  // devices, in any folder, with any extension
      {"con.txt", 5, ""},
      {"sub\\LPT1", 5, ""},
      {"COM9 .log", 5, ""},
      {"escape.dat:stream", 5, ""},
      {"what?.dat", 123, ""},  // ERROR_INVALID_NAME
      {"a<b>.dat", 123, ""},
      {"tab\t.dat", 123, ""},
      {"", 3, ""},  // ERROR_PATH_NOT_FOUND
      {"missing\\new.dat", 3, ""},
      {"existing.dat\\new.dat", 3, ""},  // a file is no folder
      {"existing.dat", 80, ""},          // ERROR_FILE_EXISTS
      {"EXISTING.DAT", 80, ""},
      {"sub", 80, ""},
      {"added.dat", 80, ""},    // in memory, there all the same
      {"mem\\new.dat", 5, ""},  // a folder only added files make takes nothing new
      {".", 80, ""},            // the current directory itself
  };
  std::map<std::string, std::optional<std::string>> created;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Result r = Create(c.path, kWrite, kCreateNew);
    if (c.error == 0) {
      EXPECT_NE(r.eax, kFailed);
      EXPECT_EQ(Close(r.eax).eax, 1u);
      created[c.lands] = "";
    } else {
      EXPECT_EQ(r.eax, kFailed);
      EXPECT_EQ(r.error, c.error);
    }
  }
  EXPECT_EQ(Tree(), TreeWith(created));
}

// Every function that takes a path refuses one that leads out of the current
// directory, even to a file that is there on Linux, and changes nothing added
// in memory; lookups see added files.
TEST_F(FileWrites, EveryFunctionKeepsOutsideAndLeavesAddedFilesAlone) {
  const std::uint32_t short_path = p_->Allocate(2 * 64);
  const std::vector<std::pair<const char*, std::function<Result(const std::string&)>>> calls = {
      {"CreateFileW CREATE_ALWAYS",
       [&](auto& path) { return Create(path, kWrite, kCreateAlways); }},
      {"CreateFileW OPEN_EXISTING", [&](auto& path) { return Create(path, kRead, kOpenExisting); }},
      {"DeleteFileW", [&](auto& path) { return Delete(path); }},
      {"MoveFileExW from", [&](auto& path) { return Move(path, "moved.dat", kReplace); }},
      {"MoveFileExW to", [&](auto& path) { return Move("existing.dat", path, kReplace); }},
      {"GetFileAttributesW", [&](auto& path) { return Attributes(path); }},
      {"GetShortPathNameW",
       [&](auto& path) {
         return Call("GetShortPathNameW", {W(path), short_path, 64});
       }},
  };
  for (const auto& [name, call] : calls) {
    for (const char* path :
         {"..\\victim.dat", "C:\\victim.dat", "D:\\Tools\\existing.dat", "\\\\?\\C:\\victim.dat"}) {
      SCOPED_TRACE(std::string(name) + " " + path);
      const Result r = call(path);
      EXPECT_THAT(r.eax, ::testing::AnyOf(0u, kFailed));
      EXPECT_EQ(r.error, 5u);
    }
  }
  // Added files: read-only, so every change is refused; lookups find them.
  const std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> added = {
      {"CreateFileW CREATE_ALWAYS", {kFailed, 5}},
      {"CreateFileW OPEN_EXISTING", {kFailed, 5}},
      {"DeleteFileW", {0, 5}},
      {"MoveFileExW from", {0, 5}},
      {"MoveFileExW to", {0, 5}},
      {"GetFileAttributesW", {0x21, kUntouched}},  // READONLY | ARCHIVE
      {"GetShortPathNameW", {9, kUntouched}},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    const Result r = call("added.dat");
    EXPECT_EQ(std::make_pair(r.eax, r.error), added.at(name));
  }
  EXPECT_EQ(Tree(), before_);
  const std::uint32_t fp =
      p_->CallCdecl(p_->ProcAddress("msvcrt.dll", "fopen"),
                    {p_->AllocateString("added.dat"), p_->AllocateString("rb")})
          .eax;
  ASSERT_NE(fp, 0u);
  const std::uint32_t buffer = p_->Allocate(16);
  EXPECT_EQ(p_->CallCdecl(p_->ProcAddress("msvcrt.dll", "fread"), {buffer, 1, 16, fp}).eax, 9u);
  EXPECT_EQ(p_->ReadMemory(buffer, 9), Bytes("in memory"));
}

// Symbolic links in the Linux directory are never followed by a change: a
// folder link that leads out takes nothing, a file link is neither opened
// nor written through, and deleting or replacing one removes the link only.
TEST_F(FileWrites, SymbolicLinksAreNeverFollowedByAChange) {
  std::filesystem::create_directory_symlink(root_.path(), root_.path() / "Tools/out");
  std::filesystem::create_symlink("../victim.dat", root_.path() / "Tools/flink.dat");
  std::filesystem::create_symlink("../nowhere.dat", root_.path() / "Tools/dangling.dat");
  before_ = Tree();
  EXPECT_EQ(Create("out\\new.dat", kWrite, kCreateNew).error, 5u);
  EXPECT_EQ(Create("out\\victim.dat", kWrite, kOpenExisting).error, 5u);
  EXPECT_EQ(Delete("out\\victim.dat").error, 5u);
  EXPECT_EQ(Move("out\\victim.dat", "stolen.dat", 0).error, 5u);
  EXPECT_EQ(Move("existing.dat", "out\\existing.dat", 0).error, 5u);
  EXPECT_EQ(Create("flink.dat", kWrite, kCreateAlways).error, 5u);
  EXPECT_EQ(Create("flink.dat", kWrite, kOpenExisting).error, 5u);
  EXPECT_EQ(Create("flink.dat", kWrite, kCreateNew).error, 80u);
  EXPECT_EQ(Create("dangling.dat", kWrite, kCreateNew).error, 80u);  // a link is something
  EXPECT_EQ(Attributes("flink.dat").eax, 0x420u);                    // REPARSE_POINT | ARCHIVE
  EXPECT_EQ(Attributes("dangling.dat").eax, 0x420u);
  EXPECT_EQ(Attributes("out").eax, 0x410u);  // REPARSE_POINT | DIRECTORY
  EXPECT_EQ(Delete("out").error, 5u);        // a folder link is RemoveDirectory's
  EXPECT_EQ(Tree(), before_);

  EXPECT_EQ(Move("existing.dat", "flink.dat", kReplace).eax, 1u);
  EXPECT_EQ(Delete("dangling.dat").eax, 1u);
  EXPECT_EQ(Tree(), TreeWith({{"Tools/existing.dat", std::nullopt},
                              {"Tools/flink.dat", "old bytes"},
                              {"Tools/dangling.dat", std::nullopt}}));
}

// FindFirstFileW, FindNextFileW and FindClose list a folder under the
// current directory: "." and ".." first (not at a drive's root), then by
// upper-case name, added files with the folders on disk; each entry's
// attributes, size and name in WIN32_FIND_DATAW; links as reparse points
// with the symbolic link's tag; the errors where nothing can be listed.
TEST_F(FileWrites, FindListsAFolderOfTheCurrentDirectory) {
  root_.Write("Tools/sub/Big.BIN", std::string(70000, 'x'));
  std::filesystem::create_directory_symlink("..", root_.path() / "Tools/sub/loop");
  std::filesystem::create_symlink("inner.dat", root_.path() / "Tools/sub/flink.dat");
  std::filesystem::create_directories(root_.path() / "Tools/locked");
  constexpr std::uint32_t kData = 592;  // sizeof (WIN32_FIND_DATAW)
  const std::uint32_t data = p_->Allocate(kData);
  struct Found {
    std::string name;
    std::uint32_t attributes, size_low, tag;
    bool operator==(const Found&) const = default;
  };
  auto read = [&] {
    return Found{p_->ReadWideString(data + 44), p_->ReadDword(data), p_->ReadDword(data + 32),
                 p_->ReadDword(data + 36)};
  };
  // Every entry of a search, or the error of FindFirstFileW.
  auto list = [&](const std::string& pattern) -> std::pair<std::vector<Found>, std::uint32_t> {
    const Result first = Call("FindFirstFileW", {W(pattern), data});
    if (first.eax == kFailed) return {{}, first.error};
    std::vector<Found> found = {read()};
    for (Result next; (next = Call("FindNextFileW", {first.eax, data})).eax == 1;)
      found.push_back(read());
    EXPECT_EQ(Call("FindNextFileW", {first.eax, data}).error, 18u);  // ERROR_NO_MORE_FILES
    EXPECT_EQ(Call("FindClose", {first.eax}).eax, 1u);
    EXPECT_EQ(Call("FindClose", {first.eax}).error, 6u);
    return {found, 0};
  };
  const Found dot{".", 0x10, 0, 0}, dots{"..", 0x10, 0, 0};
  const std::vector<Found> top = {dot,
                                  dots,
                                  {"added.dat", 0x21, 9, 0},
                                  {"existing.dat", 0x20, 9, 0},
                                  {"locked", 0x10, 0, 0},
                                  {"mem", 0x10, 0, 0},
                                  {"sub", 0x10, 0, 0}};
  const struct {
    const char* pattern;
    std::vector<Found> found;
    std::uint32_t error;
  } cases[] = {
      {"*", top, 0},
      {"C:\\Tools\\*.*", top, 0},
      {"SUB\\*",
       {dot,
        dots,
        {"Big.BIN", 0x20, 70000, 0},
        {"flink.dat", 0x420, 0, 0xA000000C},
        {"inner.dat", 0x20, 5, 0},
        {"loop", 0x410, 0, 0xA000000C}},
       0},
      {"sub/*.DAT", {{"flink.dat", 0x420, 0, 0xA000000C}, {"inner.dat", 0x20, 5, 0}}, 0},
      {"sub\\?nner.*", {{"inner.dat", 0x20, 5, 0}}, 0},
      {"mem\\*", {dot, dots, {"deep.dat", 0x21, 4, 0}}, 0},
      {"existing.dat", {{"existing.dat", 0x20, 9, 0}}, 0},
      {"sub\\*.xyz", {}, 2},  // ERROR_FILE_NOT_FOUND
      {"sub\\", {}, 2},
      {"missing\\*", {}, 3},         // ERROR_PATH_NOT_FOUND
      {"existing.dat\\*", {}, 267},  // ERROR_DIRECTORY
      {"..\\*", {}, 5},              // outside the current directory
      {"C:\\Tools2\\*", {}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const auto [found, error] = list(c.pattern);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(found, c.found);
  }
  // FindFirstFileExW gives the same at either info level (standard, basic),
  // with either search (name match, limit to directories: a hint, which
  // lists files too, as under Wine) and whatever the flags
  // (FIND_FIRST_EX_LARGE_FETCH); another level or search: 87.
  auto list_ex = [&](std::uint32_t level, std::uint32_t search, std::uint32_t flags) {
    const Result first = Call("FindFirstFileExW", {W("sub\\*"), level, data, search, 0, flags});
    if (first.eax == kFailed) return std::pair{std::vector<Found>{}, first.error};
    std::vector<Found> found = {read()};
    while (Call("FindNextFileW", {first.eax, data}).eax == 1) found.push_back(read());
    EXPECT_EQ(Call("FindClose", {first.eax}).eax, 1u);
    return std::pair{found, 0u};
  };
  const std::vector<Found> sub = list("sub\\*").first;
  for (const auto& [level, search, flags] : {std::tuple{0u, 0u, 0u}, std::tuple{1u, 0u, 2u},
                                             std::tuple{1u, 1u, 2u}, std::tuple{0u, 1u, 7u}})
    EXPECT_EQ(list_ex(level, search, flags), std::pair(sub, 0u)) << level << search << flags;
  EXPECT_EQ(list_ex(2, 0, 0).second, 87u);
  EXPECT_EQ(list_ex(1, 2, 0).second, 87u);
  // A folder it may not read: ERROR_ACCESS_DENIED.
  std::filesystem::permissions(root_.path() / "Tools/locked", std::filesystem::perms::none);
  {
    const test_support::AccessChecksEnforced checked;
    if (checked.enforced()) {
      EXPECT_EQ(list("locked\\*").second, 5u);
    }
  }
  std::filesystem::permissions(root_.path() / "Tools/locked", std::filesystem::perms::owner_all);
  // The file event of each search, and no handle without a place for the data.
  p_->ClearEvents();
  list("sub\\*");
  const auto events = p_->EventsOf(EventType::kFile);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].api, "FindFirstFileW");
  EXPECT_EQ(events[0].path, "sub\\*");
  EXPECT_TRUE(events[0].ok);
  EXPECT_EQ(Call("FindFirstFileW", {W("*"), 0}).error, 87u);
  EXPECT_EQ(Call("FindNextFileW", {0x1234, data}).error, 6u);
}

// The dispositions on a file that is there and one that is not: the handle
// or the error, the last error on success (CREATE_ALWAYS and OPEN_ALWAYS set
// it) and the bytes left in the file.
TEST_F(FileWrites, CreateFileFollowsEachDisposition) {
  struct Case {
    std::uint32_t disposition, access;
    bool exists;
    std::uint32_t error;  // with INVALID_HANDLE_VALUE, or the last error after success
    bool opened;
    std::optional<std::string> bytes;  // afterwards; nullopt: no file
  };
  const Case cases[] = {
      {kCreateNew, kWrite, false, kUntouched, true, ""},
      {kCreateNew, kWrite, true, 80, false, "old bytes"},
      {kCreateAlways, kWrite, false, 0, true, ""},
      {kCreateAlways, kWrite, true, 183, true, ""},  // ERROR_ALREADY_EXISTS, emptied
      {kOpenExisting, kWrite, false, 2, false, std::nullopt},
      {kOpenExisting, kRead | kWrite, true, kUntouched, true, "old bytes"},
      {kOpenAlways, kWrite, false, 0, true, ""},
      {kOpenAlways, kWrite, true, 183, true, "old bytes"},
      {kTruncateExisting, kWrite, false, 2, false, std::nullopt},
      {kTruncateExisting, kWrite, true, kUntouched, true, ""},
      {kTruncateExisting, kRead, true, 87, false, "old bytes"},  // truncating needs write access
      {0, kWrite, true, 87, false, "old bytes"},
      {6, kWrite, false, 87, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("disposition " + std::to_string(c.disposition) +
                 (c.exists ? " on a file" : " on nothing"));
    const std::filesystem::path file = root_.path() / "Tools/file.dat";
    std::filesystem::remove(file);
    if (c.exists) root_.Write("Tools/file.dat", "old bytes");
    const Result r = Create("file.dat", c.access, c.disposition);
    EXPECT_EQ(r.eax != kFailed, c.opened);
    EXPECT_EQ(r.error, c.error);
    if (c.opened) {
      EXPECT_EQ(Close(r.eax).eax, 1u);
    }
    EXPECT_EQ(std::filesystem::exists(file), c.bytes.has_value());
    if (c.bytes) {
      EXPECT_EQ(Contents(file), *c.bytes);
    }
  }
}

// WriteFile writes at the handle's position; the handle's access, its
// closing and the share modes of other handles decide what else may happen.
TEST_F(FileWrites, HandlesWriteFlushAndCloseAsWindowsDoes) {
  const Result fresh = Create("log.dat", kWrite, kCreateNew, kShareAll);
  ASSERT_NE(fresh.eax, kFailed);
  EXPECT_EQ(Write(fresh.eax, "one ").eax, 4u);
  EXPECT_EQ(Write(fresh.eax, "").eax, 0u);
  EXPECT_EQ(Write(fresh.eax, "two").eax, 3u);
  EXPECT_EQ(Call("FlushFileBuffers", {fresh.eax}).eax, 1u);
  EXPECT_EQ(Contents(root_.path() / "Tools/log.dat"), "one two");  // nothing held back

  // OPEN_EXISTING starts at the beginning and overwrites.
  const Result again = Create("log.dat", kWrite, kOpenExisting, kShareAll);
  ASSERT_NE(again.eax, kFailed);
  EXPECT_EQ(Write(again.eax, "ONE").eax, 3u);
  EXPECT_EQ(Contents(root_.path() / "Tools/log.dat"), "ONE two");
  EXPECT_EQ(Close(again.eax).eax, 1u);

  // A handle without write access.
  const Result reader = Create("existing.dat", kRead, kOpenExisting, kShareAll);
  ASSERT_NE(reader.eax, kFailed);
  EXPECT_EQ(Write(reader.eax, "x").error, 5u);
  EXPECT_EQ(Write(reader.eax, "x").eax, 0u);  // written: 0
  EXPECT_EQ(Call("FlushFileBuffers", {reader.eax}).error, 5u);
  EXPECT_EQ(Close(reader.eax).eax, 1u);

  // OVERLAPPED's offset is not emulated.
  const Result overlapped =
      Call("WriteFile", {fresh.eax, p_->AllocateString("x"), 1, 0, p_->Allocate(20)});
  EXPECT_EQ(overlapped.eax, 0u);
  EXPECT_EQ(overlapped.error, 87u);

  // A closed handle, a made-up one and the console's are no files.
  EXPECT_EQ(Close(fresh.eax).eax, 1u);
  for (const std::uint32_t handle : {fresh.eax, 0u, 0x12345u}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(Write(handle, "x").error, 6u);
    EXPECT_EQ(Call("FlushFileBuffers", {handle}).error, 6u);
    const Result closed = Close(handle);
    EXPECT_EQ(closed.eax, 0u);
    EXPECT_EQ(closed.error, 6u);
  }
  // The handle is judged before the bytes, even unmapped ones.
  EXPECT_EQ(Call("WriteFile", {0x12345, 0x6DEAD000, 4, 0, 0}).error, 6u);
  EXPECT_EQ(Call("FlushFileBuffers", {0x07}).error, 6u);  // the console's output
  EXPECT_EQ(Close(0xFFFFFFFF).eax, 1u);                   // the process's pseudo-handle
  EXPECT_EQ(Contents(root_.path() / "Tools/log.dat"), "ONE two");
}

// A handle keeps out openers its share mode does not admit, and those that
// would not share what it does; the file can be deleted or renamed while it
// is open only when every handle shares deletion.
TEST_F(FileWrites, ShareModesKeepOthersOut) {
  const Result alone = Create("existing.dat", kWrite, kOpenExisting, 0);
  ASSERT_NE(alone.eax, kFailed);
  EXPECT_EQ(Create("existing.dat", kRead, kOpenExisting, kShareAll).error, 32u);
  EXPECT_EQ(Delete("existing.dat").error, 32u);
  EXPECT_EQ(Move("existing.dat", "moved.dat", 0).error, 32u);
  EXPECT_EQ(Move("sub\\inner.dat", "existing.dat", kReplace).error, 5u);  // replacing it
  EXPECT_EQ(Close(alone.eax).eax, 1u);

  const Result reader = Create("existing.dat", kRead, kOpenExisting, kShareRead);
  ASSERT_NE(reader.eax, kFailed);
  const Result second = Create("EXISTING.dat", kRead, kOpenExisting, kShareAll);
  EXPECT_NE(second.eax, kFailed);
  EXPECT_EQ(Create("existing.dat", kWrite, kOpenExisting, kShareAll).error, 32u);
  EXPECT_EQ(Create("existing.dat", kRead, kOpenExisting, kShareWrite).error, 32u);
  EXPECT_EQ(Close(reader.eax).eax, 1u);
  EXPECT_EQ(Close(second.eax).eax, 1u);

  const Result open = Create("existing.dat", kRead, kOpenExisting, kShareAll);
  ASSERT_NE(open.eax, kFailed);
  EXPECT_EQ(Delete("existing.dat").eax, 1u);
  EXPECT_EQ(Close(open.eax).eax, 1u);
  EXPECT_EQ(Tree(), TreeWith({{"Tools/existing.dat", std::nullopt}}));
}

TEST_F(FileWrites, DeleteRemovesAFileAndNothingElse) {
  const struct {
    const char* path;
    std::uint32_t error;  // 0: deleted
  } cases[] = {
      {"SUB\\Inner.dat", 0},
      {"existing.dat", 0},
      {"existing.dat", 2},  // ERROR_FILE_NOT_FOUND: gone already
      {"missing\\x.dat", 3},
      {"sub", 5},  // a folder
      {".", 5},
      {"mem\\deep.dat", 5},
      {"mem", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Result r = Delete(c.path);
    EXPECT_EQ(r.eax, c.error == 0 ? 1u : 0u);
    EXPECT_EQ(r.error, c.error == 0 ? kUntouched : c.error);
  }
  EXPECT_EQ(Tree(), TreeWith({{"Tools/existing.dat", std::nullopt},
                              {"Tools/sub/inner.dat", std::nullopt}}));
}

// MoveFileExW without MOVEFILE_REPLACE_EXISTING fails on a target that is
// there (ERROR_ALREADY_EXISTS) and leaves both alone; with it, a file (not a
// folder) is replaced. A change of letter case renames the file itself.
TEST_F(FileWrites, MoveRenamesAndReplacesOnlyWhenAsked) {
  const struct {
    const char* from;
    const char* to;
    std::uint32_t flags, error;  // 0: moved
  } cases[] = {
      {"existing.dat", "sub\\inner.dat", kWriteThrough, 183},
      {"existing.dat", "added.dat", 0, 183},
      {"existing.dat", "added.dat", kReplace, 5},
      {"existing.dat", "sub", kReplace, 5},
      {"sub", "existing.dat", kReplace, 5},
      {"missing.dat", "x.dat", 0, 2},
      {"missing\\x.dat", "x.dat", 0, 3},
      {"existing.dat", "missing\\x.dat", 0, 3},
      {"existing.dat", "mem\\x.dat", 0, 5},
      {"existing.dat", "x.dat", 0x4, 87},   // MOVEFILE_DELAY_UNTIL_REBOOT
      {"existing.dat", "x.dat", 0x10, 87},  // MOVEFILE_CREATE_HARDLINK
      {"existing.dat", "renamed.dat", kWriteThrough, 0},
      {"renamed.dat", "Renamed.DAT", 0, 0},  // the same file: only its case changes
      {"Renamed.DAT", "sub\\inner.dat", kReplace, 0},
      {"SUB", "folder", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    const Result r = Move(c.from, c.to, c.flags);
    EXPECT_EQ(r.eax, c.error == 0 ? 1u : 0u);
    EXPECT_EQ(r.error, c.error == 0 ? kUntouched : c.error);
  }
  const Result no_target = Call("MoveFileExW", {W("x.dat"), 0, 0});
  EXPECT_EQ(no_target.error, 87u);
  EXPECT_EQ(Tree(), TreeWith({{"Tools/existing.dat", std::nullopt},
                              {"Tools/sub", std::nullopt},
                              {"Tools/sub/inner.dat", std::nullopt},
                              {"Tools/folder", "<dir>"},
                              {"Tools/folder/inner.dat", "old bytes"}}));
}

TEST_F(FileWrites, AttributesTellFilesFromFoldersAndSayWhyNothingIsThere) {
  const struct {
    const char* path;
    std::uint32_t attributes, error;
  } cases[] = {
      {"existing.dat", 0x20, kUntouched},  // ARCHIVE
      {"C:\\TOOLS\\Sub\\inner.dat", 0x20, kUntouched},
      {"sub", 0x10, kUntouched},  // DIRECTORY
      {"sub\\", 0x10, kUntouched},
      {".", 0x10, kUntouched},
      {"C:\\Tools", 0x10, kUntouched},
      {"added.dat", 0x21, kUntouched},  // READONLY | ARCHIVE: in memory
      {"mem", 0x10, kUntouched},
      {"missing.dat", kFailed, 2},
      {"sub\\missing.dat", kFailed, 2},
      {"mem\\missing.dat", kFailed, 2},
      {"missing\\x.dat", kFailed, 3},
      {"existing.dat\\x", kFailed, 3},
      {"", kFailed, 3},
      {"C:\\", kFailed, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Result r = Attributes(c.path);
    EXPECT_EQ(r.eax, c.attributes);
    EXPECT_EQ(r.error, c.error);
  }
  EXPECT_EQ(Call("GetFileAttributesW", {0}).error, 3u);  // NULL names nothing
}

// GetCurrentDirectoryW and GetShortPathNameW fill a buffer alike: the length
// when the path and its terminator fit, else the size needed, terminator
// included, with the buffer untouched.
TEST_F(FileWrites, PathsComeBackByTheBufferSizeRules) {
  const std::uint32_t buffer = p_->Allocate(2 * 64);
  auto filled = [&] {
    std::vector<std::uint8_t> x;
    for (int i = 0; i < 63; ++i) x.insert(x.end(), {'X', 0});
    x.insert(x.end(), {0, 0});
    p_->WriteMemory(buffer, x);
  };
  const struct {
    std::uint32_t size, result;
    const char* text;
  } cases[] = {
      {64, 8, "C:\\Tools"},  // 8 units
      {9, 8, "C:\\Tools"},  {8, 9, "XXXXXXXX"}, {1, 9, "XXXXXXXX"}, {0, 9, "XXXXXXXX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    filled();
    EXPECT_EQ(Call("GetCurrentDirectoryW", {c.size, buffer}).eax, c.result);
    EXPECT_EQ(p_->ReadWideString(buffer).substr(0, 8), c.text);
    filled();
    // sub\INNER.dat is 13 units; it exists, and comes back as given.
    const Result r = Call("GetShortPathNameW", {W("sub\\INNER.dat"), buffer, c.size + 5});
    EXPECT_EQ(r.eax, c.result + 5);
    EXPECT_EQ(p_->ReadWideString(buffer).substr(0, 13),
              c.size >= 9 ? "sub\\INNER.dat" : "XXXXXXXXXXXXX");
  }
  EXPECT_EQ(Call("GetCurrentDirectoryW", {0, 0}).eax, 9u);
  // GetFullPathNameW: made whole against C:\Tools as Windows reads a path,
  // a \\?\ path as it is; *file_part at the last component.
  const std::uint32_t file_part = p_->Allocate(4);
  const struct {
    const char* path;
    const char* full;
  } full_paths[] = {
      {"sub/../x.dat", "C:\\Tools\\x.dat"},
      {"C:\\Tools\\sub\\y.dat. ", "C:\\Tools\\sub\\y.dat"},
      {"\\\\?\\C:\\Tools\\z.dat", "\\\\?\\C:\\Tools\\z.dat"},
  };
  for (const auto& f : full_paths) {
    SCOPED_TRACE(f.path);
    const auto length = static_cast<std::uint32_t>(std::strlen(f.full));
    EXPECT_EQ(Call("GetFullPathNameW", {W(f.path), 0, 0, 0}).eax, length + 1);
    EXPECT_EQ(Call("GetFullPathNameW", {W(f.path), 64, buffer, file_part}).eax, length);
    EXPECT_EQ(p_->ReadWideString(buffer), f.full);
    EXPECT_EQ(p_->ReadWideString(p_->ReadDword(file_part)),
              std::string(f.full).substr(std::string(f.full).rfind('\\') + 1));
  }
  EXPECT_EQ(Call("GetFullPathNameW", {W("\\\\server\\share\\x"), 64, buffer, 0}).error, 123u);
  EXPECT_EQ(Call("GetShortPathNameW", {W("sub"), 0, 0}).eax, 4u);
  const struct {
    std::uint32_t path, error;
  } failures[] = {
      {W("missing.dat"), 2}, {W("missing\\x.dat"), 3}, {W("..\\victim.dat"), 5}, {0, 87}};
  for (const auto& f : failures) {
    const Result r = Call("GetShortPathNameW", {f.path, buffer, 64});
    EXPECT_EQ(r.eax, 0u);
    EXPECT_EQ(r.error, f.error);
  }
}

TEST(FileWritesCurrentDirectory, IsTheConfiguredOneWrittenAsWindowsWritesIt) {
  const struct {
    const char* exe;
    const char* windows_cwd;
    const char* shown;
  } cases[] = {
      {"C:\\Games\\Colvane.exe", "", "C:\\Games"},
      {"Colvane.exe", "", "C:\\"},
      {"C:\\Games\\Colvane.exe", "d:\\Data\\Saves\\", "D:\\Data\\Saves"},
      {"C:\\Games\\Colvane.exe", "E:/", "E:\\"},
  };
  for (const auto& c : cases) {
    hostsim::Config config;
    config.exe_path = c.exe;
    config.windows_cwd = c.windows_cwd;
    Process p(config);
    const std::uint32_t buffer = p.Allocate(2 * 64);
    EXPECT_TRUE(
        p.CallStdcall(p.ProcAddress("kernel32.dll", "GetCurrentDirectoryW"), {64, buffer}).ok());
    EXPECT_EQ(p.ReadWideString(buffer), c.shown);
  }
}

// Without a cwd directory only added files exist, and nothing can be made.
TEST(FileWritesWithoutDirectory, NothingIsWritable) {
  Process p;
  p.AddFile("added.dat", Bytes("in memory"));
  auto call = [&](const char* name, std::vector<std::uint32_t> args) {
    const hostsim::CallResult r = p.CallStdcall(p.ProcAddress("kernel32.dll", name), args);
    EXPECT_TRUE(r.ok()) << r.Problem();
    return std::make_pair(r.eax,
                          p.CallStdcall(p.ProcAddress("kernel32.dll", "GetLastError"), {}).eax);
  };
  const std::uint32_t fresh = p.AllocateWideString("new.dat");
  const std::uint32_t added = p.AllocateWideString("added.dat");
  EXPECT_EQ(call("CreateFileW", {fresh, kWrite, 0, 0, kCreateNew, 0, 0}),
            std::make_pair(kFailed, 5u));
  EXPECT_EQ(call("CreateFileW", {fresh, kWrite, 0, 0, kOpenExisting, 0, 0}),
            std::make_pair(kFailed, 2u));
  EXPECT_EQ(call("DeleteFileW", {added}), std::make_pair(0u, 5u));
  EXPECT_EQ(call("MoveFileExW", {added, fresh, 0}), std::make_pair(0u, 5u));
  EXPECT_EQ(call("GetFileAttributesW", {added}).first, 0x21u);
  EXPECT_EQ(call("GetFileAttributesW", {fresh}), std::make_pair(kFailed, 2u));
}

// Each call that looks at, creates, writes, renames or deletes a file is a
// file event: the path as given, what was asked, and whether it was done.
TEST_F(FileWrites, EachChangeIsAFileEvent) {
  p_->ClearEvents();
  const Result h = Create("new.dat", kWrite, kCreateNew);
  Write(h.eax, "12345");
  Call("FlushFileBuffers", {h.eax});
  Close(h.eax);
  Attributes("new.dat.orig");
  Move("existing.dat", "existing.dat.orig", kWriteThrough);
  Move("new.dat", "existing.dat.orig", kWriteThrough);
  Delete("existing.dat.orig");
  Create("x.dat", kRead | kWrite, kOpenAlways);
  const struct {
    const char *api, *path, *to, *mode;
    bool ok;
  } expected[] = {
      {"CreateFileW", "new.dat", "", "GENERIC_WRITE CREATE_NEW", true},
      {"WriteFile", "new.dat", "", "5 bytes", true},
      {"GetFileAttributesW", "new.dat.orig", "", "", false},
      {"MoveFileExW", "existing.dat", "existing.dat.orig", "MOVEFILE_WRITE_THROUGH", true},
      {"MoveFileExW", "new.dat", "existing.dat.orig", "MOVEFILE_WRITE_THROUGH", false},
      {"DeleteFileW", "existing.dat.orig", "", "", true},
      {"CreateFileW", "x.dat", "", "GENERIC_READ|GENERIC_WRITE OPEN_ALWAYS", true},
  };
  const std::vector<hostsim::Event> events = p_->EventsOf(EventType::kFile);
  ASSERT_EQ(events.size(), std::size(expected));
  for (std::size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].api, expected[i].api);
    EXPECT_EQ(events[i].path, expected[i].path);
    EXPECT_EQ(events[i].to, expected[i].to);
    EXPECT_EQ(events[i].mode, expected[i].mode);
    EXPECT_EQ(events[i].ok, expected[i].ok);
  }
  EXPECT_EQ(p_->Events().size(), events.size());  // flushing and closing are no events
  EXPECT_EQ(hostsim::FormatEvent(*p_, events[3]),
            "file    MoveFileExW \"existing.dat\" -> \"existing.dat.orig\" "
            "\"MOVEFILE_WRITE_THROUGH\" ok");
  EXPECT_EQ(hostsim::FormatEvent(*p_, events[4]),
            "file    MoveFileExW \"new.dat\" -> \"existing.dat.orig\" "
            "\"MOVEFILE_WRITE_THROUGH\" FAILED");
  EXPECT_EQ(hostsim::FormatEvent(*p_, events[2]),
            "file    GetFileAttributesW \"new.dat.orig\" NOT FOUND");
  EXPECT_EQ(hostsim::EventToJson(events[3]),
            "{\"type\":\"file\",\"api\":\"MoveFileExW\",\"path\":\"existing.dat\","
            "\"to\":\"existing.dat.orig\",\"mode\":\"MOVEFILE_WRITE_THROUGH\",\"ok\":true}");
  EXPECT_EQ(hostsim::EventToJson(events[1]),
            "{\"type\":\"file\",\"api\":\"WriteFile\",\"path\":\"new.dat\","
            "\"mode\":\"5 bytes\",\"ok\":true}");
}

}  // namespace
