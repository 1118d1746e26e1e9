/*
 * Exercises a writer whose bytes reach the target name only through Commit, using real files in
 * temporary folders. Most tests open a writer, write, then commit or let it go out of scope, and
 * compare both the target's content and the folder listing, so a leftover temporary file fails
 * them too. Refusal comes in two forms: CreateNew returns false for a taken name, while a target
 * that cannot be written raises EFCreateError.
 */
#include "os/atomic_file.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/exceptions.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using test::ListDir;
using test::ReadFileText;
using test::TempDir;
using test::WriteFileText;

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // The mask drops the file type bits, leaving the permissions with setuid, setgid and sticky.
  return st.st_mode & 07777;
}

void WriteText(AtomicFileWriter& w, const std::string& text) { w.Write(text.data(), text.size()); }

TEST(AtomicFile, NewFileAppearsOnlyOnCommit) {
  TempDir dir;
  const std::string target = dir / "out.jpg";
  {
    AtomicFileWriter w(target, 0640);
    WriteText(w, "hello ");
    WriteText(w, "world");
    // The listing has to be read while the writer is still open; after the commit it would prove
    // nothing.
    EXPECT_TRUE(ListDir(dir.Path()).empty()) << "nothing may be visible before the commit";
    EXPECT_TRUE(w.Commit(OutputMode::CreateNew));
  }
  EXPECT_EQ(ReadFileText(target), "hello world");
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"out.jpg"});
  // umask can be read only by setting it, so it is put back at once. The mode given to the writer
  // is subject to it: under 077, 0640 becomes 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(ModeOf(target), 0640u & ~static_cast<unsigned>(mask));
}

TEST(AtomicFile, DiscardLeavesNothingAndKeepsTheExistingFile) {
  TempDir dir;
  const std::string target = dir / "keep.txt";
  WriteFileText(target, "old");
  {
    // The scope ends without a Commit, so the destructor has to discard what was written.
    AtomicFileWriter w(target);
    WriteText(w, "new content that is never committed");
  }
  EXPECT_EQ(ReadFileText(target), "old");
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"keep.txt"});
}

TEST(AtomicFile, CreateNewNeverReplacesAndCanCommitElsewhere) {
  TempDir dir;
  const std::string taken = dir / "a.jpg";
  WriteFileText(taken, "first");
  AtomicFileWriter w(dir / "b.jpg");
  WriteText(w, "second");
  WriteFileText(dir / "b.jpg", "raced");  // the name is taken after the writer opened
  // A refused commit must keep the written bytes, since the same writer is tried on two taken
  // names before c.jpg accepts them.
  EXPECT_FALSE(w.Commit(OutputMode::CreateNew));
  EXPECT_FALSE(w.Commit(OutputMode::CreateNew, taken));
  EXPECT_TRUE(w.Commit(OutputMode::CreateNew, dir / "c.jpg"));
  EXPECT_EQ(ReadFileText(taken), "first");
  EXPECT_EQ(ReadFileText(dir / "b.jpg"), "raced");
  EXPECT_EQ(ReadFileText(dir / "c.jpg"), "second");
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
}

TEST(AtomicFile, ReplaceKeepsThePermissionBitsAndLeavesNoTemporary) {
  TempDir dir;
  const std::string target = dir / "plorix.ini";
  WriteFileText(target, "old old old old");
  // 0604 is an unlikely default, so finding it afterwards shows the bits were copied from the old
  // file, unreduced by the umask.
  ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
  const bool root = ::geteuid() == 0;
  // Only root may give a file away, so the owner check runs just for root.
  if (root) {
    ASSERT_EQ(::chown(target.c_str(), 1234, 1234), 0);
  }
  EXPECT_TRUE(WriteFileAtomically(target, "new", 3, OutputMode::Replace));
  EXPECT_EQ(ReadFileText(target), "new");
  EXPECT_EQ(ModeOf(target), 0604u);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
  }
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"plorix.ini"});
}

TEST(AtomicFile, WriteAtFillsEarlierBytes) {
  TempDir dir;
  AtomicFileWriter w(dir / "x.bin");
  WriteText(w, "....tail");
  // WriteAt must not move the append position: "head" covers bytes 0 to 3, and the "!" still lands
  // at byte 8, after "tail".
  w.WriteAt(0, "head", 4);
  WriteText(w, "!");
  ASSERT_TRUE(w.Commit(OutputMode::Replace));
  EXPECT_EQ(ReadFileText(dir / "x.bin"), "headtail!");
}

TEST(AtomicFile, RefusesTargetsThatCannotTakeTheFile) {
  TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir / "folder"));
  WriteFileText(dir / "ro.ini", "locked");
  ASSERT_EQ(::chmod((dir / "ro.ini").c_str(), 0444), 0);  // root must be refused too
  // The constructor itself must throw for each of these: a folder, a missing parent, a file system
  // that refuses new files, and a read-only file.
  const std::vector<std::string> targets = {dir / "folder", dir / "missing/x.jpg", "/proc/plorix-test.jpg",
                                            dir / "ro.ini"};
  for (const std::string& target : targets) {
    try {
      AtomicFileWriter w(target);
      ADD_FAILURE() << "no error for " << target;
    } catch (const EFCreateError& e) {
      EXPECT_EQ(e.Message(), "Cannot create file " + target);
    }
  }
  EXPECT_EQ(ReadFileText(dir / "ro.ini"), "locked");
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"folder", "ro.ini"}));
}

TEST(AtomicFile, ReplaceRefusesAFileMadeReadOnlyMeanwhile) {
  TempDir dir;
  const std::string target = dir / "s.ini";
  WriteFileText(target, "old");
  // The target is still writable here, so the constructor accepts it. Commit has to look again,
  // because a rename needs no write permission on the file it replaces.
  AtomicFileWriter w(target);
  WriteText(w, "new");
  ASSERT_EQ(::chmod(target.c_str(), 0400), 0);
  EXPECT_THROW(w.Commit(OutputMode::Replace), EFCreateError);
  EXPECT_EQ(ReadFileText(target), "old");
}

// A file size limit stands in for a full disk: the write must fail loudly
// and the target must not appear.
int WriteOverTheSizeLimit(const std::string& target) {
  // The default action of SIGXFSZ ends the process; ignored, the write past the limit returns an
  // error that the code can report.
  std::signal(SIGXFSZ, SIG_IGN);
  // 10000 bytes against a limit of 4096 lets a first part through, so the failure comes midway.
  rlimit limit{4096, 4096};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  try {
    const std::string block(10000, 'x');
    WriteFileAtomically(target, block.data(), block.size(), OutputMode::CreateNew);
  } catch (const EWriteError& e) {
    return e.Message() == "Stream write error" ? 0 : 2;
  }
  return 3;
}

TEST(AtomicFileDeathTest, ShortWriteRaisesAndLeavesNoFile) {
  TempDir dir;
  const std::string target = dir / "big.jpg";
  // Runs in a child process, so the limit and the ignored signal do not reach other tests. Exit
  // code 0 means the expected message, 2 another message, 3 no write error at all.
  EXPECT_EXIT(std::exit(WriteOverTheSizeLimit(target)), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(ListDir(dir.Path()).empty());
}

}  // namespace
}  // namespace plorix
