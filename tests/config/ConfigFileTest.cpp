/*
 * Tests the configuration store: the scrambling of its file image, loading sections in file order,
 * lookup regardless of letter case, the limit on name length, recovery from damaged images, and
 * saves that must leave the previous file unchanged when they fail. Images are built with
 * PlainImage and Scrambled and loaded either from a real file in a TTempDir or through
 * LoadFromImage. The failure tests run the save in a child through RunInChild, under a file size
 * limit, on a 16 KiB tmpfs in a private mount namespace, or into a directory without write
 * permission, and compare the file's bytes before and after.
 */
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ConfigTestSupport.h"
#include "config/ConfigFile.h"
#include "support/ChildProcess.h"

using namespace orlavonix;
using namespace orlavonix::test;
namespace fs = std::filesystem;

namespace {

// The mask's bytes in file order, and its low byte for the tail.
constexpr uint8_t MaskBytes[4] = {0xF7, 0xC1, 0x93, 0x5E};

// Zero input makes the output show the mask itself. For Len 6, Whole is 4: bytes 0–3 take the four
// mask bytes in order and bytes 4–5 take the first one. Scrambling twice gives zeros again, so one
// call both scrambles and unscrambles.
TEST(ConfigScramble, WholeWordsUseTheMaskTailBytesUseItsLowByte) {
  for (size_t Len = 0; Len <= 11; ++Len) {
    SCOPED_TRACE(Len);
    std::vector<uint8_t> B(Len, 0);
    ScrambleConfigBuffer(B);
    size_t Whole = Len / 4 * 4;
    for (size_t I = 0; I < Len; ++I)
      EXPECT_EQ(B[I], I < Whole ? MaskBytes[I % 4] : 0xF7) << "byte " << I;
    ScrambleConfigBuffer(B);
    EXPECT_EQ(B, std::vector<uint8_t>(Len, 0)) << "scrambling twice restores the bytes";
  }
}

// Sections keep their file order, not name order, and a section created later is appended after
// them; the expected file is rebuilt from the same list, so the save writes nothing beyond these
// four sections.
TEST(ConfigFile, LoadsSectionsInFileOrderAndKeepsThemThroughSave) {
  TTempDir Dir;
  auto Path = Dir / "Orlavonix.Conf";
  WriteFileBytes(
      Path, Scrambled(PlainImage(
                {{"B section", {1, 2, 3}}, {"A section", {}}, {"C section", {9, 8, 7, 6, 5}}})));
  TConfigFile C(Path.string());
  ASSERT_EQ(C.Names(), (std::vector<std::string>{"B section", "A section", "C section"}));
  EXPECT_EQ(C.GetSection("C section", false)->Bytes(), (std::vector<uint8_t>{9, 8, 7, 6, 5}));
  EXPECT_EQ(C.GetSection("A section", false)->Size(), 0u);

  auto* New = C.GetSection("New one", true);
  // The value is stored little-endian, hence the bytes 4, 3, 2, 1 in the expected image.
  New->WriteI32(0x01020304);
  ASSERT_TRUE(C.Save());
  // The file is the scrambled image of exactly these sections.
  EXPECT_EQ(ReadFileBytes(Path), Scrambled(PlainImage({{"B section", {1, 2, 3}},
                                                       {"A section", {}},
                                                       {"C section", {9, 8, 7, 6, 5}},
                                                       {"New one", {4, 3, 2, 1}}})));
}

// A path in a missing directory gives an empty store without touching any file. Creating with a
// name that differs only in case returns the existing section instead of adding a second one.
TEST(ConfigFile, LookupIgnoresLetterCaseAndCreateAppendsOnlyWhenMissing) {
  TConfigFile C("/nonexistent/dir/Orlavonix.Conf");
  EXPECT_EQ(C.GetSection("MainForm Linux V2.0 beta 6", false), nullptr);
  auto* S = C.GetSection("MainForm Linux V2.0 beta 6", true);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(C.GetSection("mainform linux v2.0 beta 6", false), S);
  EXPECT_EQ(C.GetSection("MAINFORM LINUX V2.0 BETA 6", true), S);
  EXPECT_EQ(C.Count(), 1u);
  EXPECT_EQ(C.GetSection("MainForm Linux V2.0 beta 4", false), nullptr);
}

// A 29-character name is stored whole; a longer one comes back cut to its first 29 characters
// after a save and a reload, and is found under that cut name.
TEST(ConfigFile, SectionNamesOf29CharactersSurviveLongerOnesAreCut) {
  TTempDir Dir;
  auto Path = (Dir / "Orlavonix.Conf").string();
  const std::string Exact = "SoundDevicesLinux V2.0 beta 2";
  ASSERT_EQ(Exact.size(), 29u);
  const std::string Long = "A section name that is far too long";
  {
    TConfigFile C(Path);
    C.GetSection(Exact, true)->WriteU8(1);
    C.GetSection(Long, true)->WriteU8(2);
    ASSERT_TRUE(C.Save());
  }
  TConfigFile C(Path);
  EXPECT_EQ(C.Names(), (std::vector<std::string>{Exact, Long.substr(0, 29)}));
  EXPECT_EQ(C.GetSection(Long.substr(0, 29), false)->Bytes(), std::vector<uint8_t>{2});
}

// Damaged files: the store keeps every section that lies completely before
// the damage, and nothing crashes.
TEST(ConfigFile, DamagedFilesKeepWhatIsIntact) {
  // Three short sections with known end offsets: the image starts with a 4-byte magic and each
  // section adds 34 bytes of framing plus its payload.
  const std::vector<TRawSection> Good = {{"First", {1, 1}}, {"Second", {2, 2, 2}}, {"Third", {3}}};
  struct TCase {
    const char* What;
    std::vector<uint8_t> Image; // already scrambled
    std::vector<std::string> Names;
  };
  // A bad size ends loading at that section, so a good section after it, like Third in the
  // negative size case, is dropped too. An image with a different magic, or one that was never
  // scrambled, loads as empty.
  std::vector<TCase> Cases = {
      {"empty file", {}, {}},
      {"only the magic", Scrambled(PlainImage({})), {}},
      {"foreign magic", Scrambled(PlainImage(Good, 0x1337F114)), {}},
      {"not scrambled", PlainImage(Good), {}},
      {"negative size", Scrambled(PlainImage({Good[0], {"Bad", {5, 5}, -2}, Good[2]})), {"First"}},
      {"huge size", Scrambled(PlainImage({Good[0], {"Bad", {5, 5}, 0x7FFFFFFF}})), {"First"}},
      {"size past the end",
       Scrambled(PlainImage({Good[0], Good[1], {"Bad", {5}, 2}})),
       {"First", "Second"}},
  };
  // Every truncation of a good file keeps exactly the complete sections.
  auto Full = Scrambled(PlainImage(Good));
  // Ends holds where the magic and each section finish: 4, 40, 77 and 112. A cut of Len bytes
  // keeps section I−1 only once Len reaches Ends[I]; Len 76 keeps only First, Len 77 adds Second.
  const size_t Ends[] = {4, 4 + 34 + 2, 4 + 34 + 2 + 34 + 3, Full.size()};
  for (size_t Len = 0; Len <= Full.size(); ++Len) {
    std::vector<std::string> Names;
    for (size_t I = 1; I < 4; ++I)
      if (Len >= Ends[I])
        Names.push_back(Good[I - 1].Name);
    auto Cut = Full;
    Cut.resize(Len);
    Cases.push_back({"truncated", Cut, Names});
  }
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.What) + " of " + std::to_string(C.Image.size()) + " bytes");
    // The path does not exist, so the store starts empty and only LoadFromImage fills it.
    TConfigFile F("/nonexistent/Orlavonix.Conf");
    F.LoadFromImage(C.Image);
    EXPECT_EQ(F.Names(), C.Names);
  }
}

// Dropping the last 2 bytes leaves Lost incomplete; a save from the damaged file writes back only
// Kept with its bytes, and a lookup by the lowercase name still finds it.
TEST(ConfigFile, SaveAfterDamageKeepsTheIntactSections) {
  TTempDir Dir;
  auto Path = Dir / "Orlavonix.Conf";
  auto Plain = PlainImage({{"Kept", {7, 7, 7}}, {"Lost", {1, 2, 3, 4, 5, 6}}});
  Plain.resize(Plain.size() - 2);
  WriteFileBytes(Path, Scrambled(Plain));
  {
    TConfigFile C(Path.string());
    ASSERT_TRUE(C.Save());
  }
  TConfigFile C(Path.string());
  EXPECT_EQ(C.Names(), std::vector<std::string>{"Kept"});
  EXPECT_EQ(C.GetSection("kept", false)->Bytes(), (std::vector<uint8_t>{7, 7, 7}));
}

TEST(ConfigFile, MissingFileStartsEmptyAndIsCreatedOwnerOnly) {
  TTempDir Dir;
  auto Path = Dir / "Orlavonix.Conf";
  TConfigFile C(Path.string());
  EXPECT_EQ(C.Count(), 0u);
  C.GetSection("X", true)->WriteU8(1);
  ASSERT_TRUE(C.Save());
  // A file the store creates itself is readable and writable by its owner only.
  EXPECT_EQ(fs::status(Path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // A file the user has opened up keeps its permissions when replaced.
  fs::permissions(Path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(C.Save());
  EXPECT_EQ(fs::status(Path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir.Path()), fs::directory_iterator()), 1);
}

// Writes a small valid file, then tries to save a much larger store under
// the given obstacle; the result must be the old file, byte for byte.
class ConfigSaveFailure : public ::testing::Test {
protected:
  // Creates a file holding one short section and keeps its exact bytes in FOld for the later
  // comparison.
  void WriteOld(const fs::path& Path) {
    TConfigFile C(Path.string());
    C.GetSection("Old settings", true)->WriteShortString("keep me", 29);
    ASSERT_TRUE(C.Save());
    FOld = ReadFileBytes(Path);
    ASSERT_FALSE(FOld.empty());
  }
  // Opens a store on the same path, so it also holds the old section, adds a 256 KiB section and
  // saves; the result is far larger than any limit the tests impose.
  static bool SaveBig(const fs::path& Path) {
    TConfigFile C(Path.string());
    std::vector<uint8_t> Big(256 * 1024, 0xAB);
    C.GetSection("Big", true)->Write(Big.data(), Big.size());
    return C.Save();
  }
  std::vector<uint8_t> FOld;
};

TEST_F(ConfigSaveFailure, FileSizeLimitLeavesThePreviousFileIntact) {
  TTempDir Dir;
  auto Path = Dir / "Orlavonix.Conf";
  WriteOld(Path);
  int Code = RunInChild([&] {
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process, so the child can report what Save returned.
    std::signal(SIGXFSZ, SIG_IGN);
    // The 4096-byte limit lies far below the 256 KiB save. Exit code 2 means the limit could not
    // be set, 1 that the save wrongly succeeded, 0 that it reported failure.
    rlimit L{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &L) != 0)
      return 2;
    return SaveBig(Path) ? 1 : 0;
  });
  EXPECT_EQ(Code, 0) << "the save must report failure";
  EXPECT_EQ(ReadFileBytes(Path), FOld);
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir.Path()), fs::directory_iterator()), 1)
      << "the temporary file is removed";
  TConfigFile C(Path.string());
  EXPECT_EQ(C.GetSection("old settings", false)->ReadShortString(29), "keep me");
}

// Makes the calling (forked, single-threaded) process the only user of a new
// mount namespace: as root directly, otherwise inside a user namespace of its
// own, as "unshare -rm" does, so that no privilege is needed and nothing stays
// mounted when the test fails. Returns 0 or the errno of the step that failed.
int EnterOwnMountNamespace() {
  // Writes the whole text to a proc file with a single write call and reports whether all of it
  // was written.
  auto WriteText = [](const char* Path, const std::string& Text) {
    int Fd = ::open(Path, O_WRONLY);
    bool Ok = Fd >= 0 && ::write(Fd, Text.data(), Text.size()) == ssize_t(Text.size());
    if (Fd >= 0)
      ::close(Fd);
    return Ok;
  };
  const uid_t Uid = ::getuid();
  const gid_t Gid = ::getgid();
  // Without root, a user namespace is created together with the mount namespace and the caller is
  // mapped to uid and gid 0 inside it so that it may mount; setgroups must be set to deny before
  // an unprivileged process may write gid_map.
  if (Uid != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return errno;
    if (!WriteText("/proc/self/setgroups", "deny") ||
        !WriteText("/proc/self/uid_map", "0 " + std::to_string(Uid) + " 1") ||
        !WriteText("/proc/self/gid_map", "0 " + std::to_string(Gid) + " 1"))
      return errno;
  } else if (::unshare(CLONE_NEWNS) != 0) {
    return errno;
  }
  // Making every mount under / private in the new namespace keeps the tmpfs mounted later from
  // propagating to the parent's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return errno;
  return 0;
}

TEST_F(ConfigSaveFailure, FullDiskLeavesThePreviousFileIntact) {
  TTempDir Dir;
  auto Mount = Dir / "small";
  fs::create_directory(Mount);
  // Codes 0 to 4 name the first check that failed, or 0 when all passed; values of 100 and up
  // carry a setup step's errno plus 100 and lead to a skip rather than a failure.
  enum : int { Intact = 0, OldNotWritten, SaveSucceeded, OldChanged, LeftOver, SetUp = 100 };
  int Code = RunInChild([&] {
    if (int Error = EnterOwnMountNamespace())
      return SetUp + Error;
    // A 16 KiB tmpfs holds the small old file but not the 256 KiB save, so the save runs out of
    // space.
    if (::mount("tmpfs", Mount.c_str(), "tmpfs", 0, "size=16k") != 0)
      return SetUp + errno;
    auto Path = Mount / "Orlavonix.Conf";
    TConfigFile Old(Path.string());
    Old.GetSection("Old settings", true)->WriteShortString("keep me", 29);
    if (!Old.Save())
      return int(OldNotWritten);
    const auto Before = ReadFileBytes(Path);
    if (SaveBig(Path))
      return int(SaveSucceeded);
    if (ReadFileBytes(Path) != Before)
      return int(OldChanged);
    // Only the configuration file itself may remain on the tmpfs.
    if (std::distance(fs::directory_iterator(Mount), fs::directory_iterator()) != 1)
      return int(LeftOver);
    return int(Intact);
  });
  if (Code >= SetUp)
    GTEST_SKIP() << "cannot mount a small file system in a namespace of its own: "
                 << std::strerror(Code - SetUp);
  EXPECT_EQ(Code, Intact) << "1: the old file was not written, 2: the save reported success, "
                             "3: the old file changed, 4: a temporary file was left, -1: crash";
}

TEST_F(ConfigSaveFailure, ReadOnlyDirectoryLeavesThePreviousFileIntact) {
  TTempDir Dir;
  auto Sub = Dir / "ro";
  fs::create_directory(Sub);
  auto Path = Sub / "Orlavonix.Conf";
  WriteOld(Path);
  // Root ignores directory permissions, so as root the save runs as another
  // user that owns the file; an ordinary user saves into a folder it owns but
  // may not write into.
  const bool Root = ::getuid() == 0;
  // As root, the file is given to uid and gid 65534 and the child switches to that identity, so it
  // owns the file but cannot write into Sub.
  if (Root) {
    ASSERT_EQ(::chown(Path.c_str(), 65534, 65534), 0);
  }
  FOld = ReadFileBytes(Path);
  // The parent directory keeps others_exec so the other identity can reach Sub; Sub allows reading
  // and traversal but no writes, so no new entry can appear beside the file.
  fs::permissions(Dir.Path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(Sub, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                           fs::perms::others_exec);
  int Code = RunInChild([&] {
    if (Root && (::setgid(65534) != 0 || ::setuid(65534) != 0))
      return 2;
    return SaveBig(Path) ? 1 : 0;
  });
  // Write permission on Sub is given back before the checks, so a failed expectation does not
  // leave an unwritable directory behind.
  fs::permissions(Sub, fs::perms::owner_all);
  EXPECT_EQ(Code, 0);
  EXPECT_EQ(ReadFileBytes(Path), FOld);
}

TEST(ConfigFile, SaveToAMissingDirectoryFailsQuietly) {
  // Save reports false here; a thrown exception would fail the test instead.
  TConfigFile C("/nonexistent-orlavonix-dir/Orlavonix.Conf");
  C.GetSection("X", true)->WriteU8(1);
  EXPECT_FALSE(C.Save());
}

} // namespace
