// Host identification from the executable's file name.
#include "hostpatch/host_identity.h"

#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "hostpatch/sim_host.h"
#include "support/host_names.h"

using hostpatch::EditorVersionOfName;
using hostpatch::GetEditorVersion;
using hostpatch::IsEditorHost;
using hostpatch::IsEditorName;
using hostpatch::IsGameHost;
using hostpatch::IsGameName;
using hostpatch::kEditorVersionCapacity;
using hostpatch::kExecutableNameCapacity;
using hostpatch::kModulePathCapacity;
using hostpatch::PlatformModulePath;
using hostpatch::PrefixEqualsIgnoreCase;
using hostpatch::SplitFileName;
namespace sim = hostpatch::sim;

namespace {

using test_support::HostKind;

// Each TEST_F starts from sim::Reset(), so a module path, a failure point or a call count set by
// one test does not carry into the next; the count of exactly 2 checked in NothingIsCached relies
// on this.
class HostIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::Reset(); }
};

TEST_F(HostIdentityTest, TellsGameEditorAndVersionFromTheName) {
  for (const auto& c : test_support::kHostNames) {
    SCOPED_TRACE(c.path);
    sim::SetModulePath(common::Utf8ToUtf16(c.path));
    const bool editor = test_support::IsEditor(c.kind);
    EXPECT_EQ(IsGameHost(), c.kind == HostKind::kGame);
    EXPECT_EQ(IsEditorHost(), editor);
    // The suffix is preset to "#" so that, for a game host, the check below shows GetEditorVersion
    // left the buffer as it was rather than writing an empty suffix.
    char16_t suffix[kEditorVersionCapacity];
    suffix[0] = u'#';
    suffix[1] = u'\0';
    EXPECT_EQ(GetEditorVersion(suffix), editor);
    EXPECT_EQ(common::Utf16ToUtf8(suffix), editor ? c.editor_suffix : "#");

    // The name tests, which a checker of a program file asks, on the same name.
    char16_t name[kExecutableNameCapacity];
    // The name-based checks take the file name without its extension, as SplitFileName cuts it
    // from the full path, and must agree with the module-path checks above for every host in
    // kHostNames.
    SplitFileName(common::Utf8ToUtf16(c.path).c_str(), name, kExecutableNameCapacity);
    EXPECT_EQ(IsGameName(name), c.kind == HostKind::kGame);
    EXPECT_EQ(IsEditorName(name), editor);
    char16_t version[kEditorVersionCapacity] = u"#";
    EXPECT_EQ(EditorVersionOfName(name, version), editor);
    EXPECT_EQ(common::Utf16ToUtf8(version), editor ? c.editor_suffix : "#");
  }
}

TEST_F(HostIdentityTest, UnobtainablePathFailsEveryTestAndLeavesTheSuffixAlone) {
  // With no module path to fetch, all three host queries answer false, and GetEditorVersion writes
  // nothing into the caller's buffer.
  sim::SetModulePath(std::nullopt);
  EXPECT_FALSE(IsGameHost());
  EXPECT_FALSE(IsEditorHost());
  char16_t suffix[kEditorVersionCapacity] = u"untouched";
  EXPECT_FALSE(GetEditorVersion(suffix));
  EXPECT_EQ(std::u16string(suffix), u"untouched");
}

TEST_F(HostIdentityTest, NothingIsCachedEachTestFetchesThePathAgain) {
  sim::SetModulePath(u"C:\\EdColvane13.exe");
  EXPECT_TRUE(IsEditorHost());
  // Call 1 was IsEditorHost's fetch; from call 2 on the path cannot be had, so GetEditorVersion
  // fails on a host just seen as an editor. Two calls in all shows each query fetched the path
  // once.
  sim::FailModulePathFromCall(2);
  char16_t suffix[kEditorVersionCapacity] = u"untouched";
  EXPECT_FALSE(GetEditorVersion(suffix));
  EXPECT_EQ(sim::ModulePathCalls(), 2);
}

TEST_F(HostIdentityTest, LongPathIsCutTo259UnitsBeforeItIsSplit) {
  // Over 259 units: the cut leaves only "EdCol" of the name, too short for the
  // editor prefix.
  std::u16string path = u"C:\\" + std::u16string(250, u'd') + u"\\EdColvane13.exe";
  // "C:\\" (3) + 250 'd' + "\\" (1) puts the name at unit 254, so a cut at 259 keeps only the 5
  // units "EdCol".
  ASSERT_GT(path.size(), 259u);
  sim::SetModulePath(path);
  EXPECT_FALSE(IsEditorHost());
  char16_t buffer[kModulePathCapacity];
  // The result is 259 units with a terminator at index 259, so kModulePathCapacity must hold at
  // least 260 units.
  EXPECT_EQ(PlatformModulePath(buffer, kModulePathCapacity), 259u);
  EXPECT_EQ(buffer[259], u'\0');

  // The cut keeps the first 259 units: a prefix that fits is still seen.
  path =
      u"C:\\" + std::u16string(240, u'd') + u"\\EdColvane13" + std::u16string(60, u'x') + u".exe";
  sim::SetModulePath(path);
  char16_t suffix[kEditorVersionCapacity];
  ASSERT_TRUE(GetEditorVersion(suffix));
  // Here the name starts at unit 3 + 240 + 1 = 244 and "EdColvane13" is 11 units, so 259 - 255 = 4
  // 'x' survive and ".exe" is cut away; the suffix is "13xxxx".
  EXPECT_EQ(std::u16string(suffix), u"13" + std::u16string(259 - 244 - 11, u'x'));
}

TEST(SplitFileNameTest, KeepsTheLastComponentWithoutItsLastExtension) {
  struct Case {
    const char16_t* path;
    const char16_t* name;
  } cases[] = {
      {u"C:\\a\\b.c.exe", u"b.c"},
      {u"C:b.exe", u"b"},
      {u"a/b\\c", u"c"},
      {u"\\\\srv\\share\\x.y", u"x"},
      {u".hidden", u""},
      {u"dir.d\\name", u"name"},
      {u"C:", u""},
      {u"name.", u"name"},
  };
  // '\\', '/' and a drive's ':' all end a directory part; only the last dot of the last part
  // starts the extension, so "b.c.exe" gives "b.c", a dot in "dir.d" is ignored, and ".hidden"
  // gives an empty name.
  for (const auto& c : cases) {
    char16_t name[kExecutableNameCapacity];
    SplitFileName(c.path, name, kExecutableNameCapacity);
    EXPECT_EQ(std::u16string(name), std::u16string(c.name));
  }
  char16_t small[4];
  // The capacity counts the terminator: 4 units hold "abc" and '\0'.
  SplitFileName(u"C:\\abcdef.exe", small, 4);
  EXPECT_EQ(std::u16string(small), u"abc");
  // A cut inside a surrogate pair (U+1F600) leaves the pair out.
  SplitFileName(u"C:\\ab\xD83D\xDE00.exe", small, 4);
  // The high surrogate would be the third unit, with no room for its low half, so both are dropped
  // and only "ab" is kept.
  EXPECT_EQ(std::u16string(small), u"ab");
}

TEST(PrefixEqualsIgnoreCaseTest, StopsAtTheShorterStringAndFoldsOnlyAsciiLetters) {
  EXPECT_TRUE(PrefixEqualsIgnoreCase(u"cOLVANEx", u"Colvane", 7));
  // "Colvan" ends before 7 units are compared, so the prefix does not match.
  EXPECT_FALSE(PrefixEqualsIgnoreCase(u"Colvan", u"Colvane", 7));
  // These pairs differ by 32 like upper and lower case letters, but they are not letters, so they
  // are not folded together.
  EXPECT_FALSE(PrefixEqualsIgnoreCase(u"Colvan@", u"Colvan`", 7));  // '@' and '`' are 32 apart
  EXPECT_FALSE(PrefixEqualsIgnoreCase(u"[", u"{", 1));
  // A length of 0 compares nothing and matches.
  EXPECT_TRUE(PrefixEqualsIgnoreCase(u"", u"", 0));
}

}  // namespace
