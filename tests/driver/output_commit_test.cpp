// How a finished output gets its name: a folder that appears under it, names
// reached through links, what a killed run leaves, and what another run
// beside it sees.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/jpeg_image.h"
#include "driver/batch.h"
#include "driver/batch_steps.h"
#include "driver/operations.h"
#include "driver_test_util.h"
#include "os/atomic_file.h"
#include "pixels/frame_pool.h"
#include "runtime/exceptions.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using drivertest::Console;
using drivertest::kSeparator;
using drivertest::StraceWorks;
using test::Bytes;
using test::ListDir;
using test::TempDir;

Bytes SmallPhoto(unsigned seed = 1) { return test::EncodeJpeg(test::PhotoLike(24, 16, seed)); }

void SetSaving(const test::Program& program, bool addOperation, bool overwrite) {
  test::WriteFileText(program.SettingsPath(), "[SAVE]\nYesAddOperToFileName=" + std::to_string(addOperation) +
                                                  "\nYesOverwrite=" + std::to_string(overwrite) + "\n");
}

// The names in a folder that have the form of the writer's temporary files.
std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : ListDir(folder)) {
    if (ParseTemporaryFileName(name)) found.push_back(name);
  }
  return found;
}

// A name that appears between the production of an output and its commit.
// The commit runs on this thread, straight after the production, with the
// change made in between: no timing is involved.
TEST(OutputCommit, NameThatAppearsBeforeTheCommit) {
  struct Case {
    const char* what;
    bool takenAtStart;        // a~FLIP_HORZ.jpg is a file before the run
    bool folderAppears;       // else a file appears under the chosen name
    const char* expectError;  // the name in "Cannot create file", or none
    const char* expectName;   // the name given, with no error
  };
  const Case cases[] = {
      {"folder under the name", false, true, "a~FLIP_HORZ.jpg", nullptr},
      {"folder under the numbered name", true, true, "a~FLIP_HORZ-1.jpg", nullptr},
      {"file under the name", false, false, nullptr, "a~FLIP_HORZ-1.jpg"},
      {"file under the numbered name", true, false, nullptr, "a~FLIP_HORZ-2.jpg"},
  };
  const OperationInfo& operation = *FindOperation("FLIP_HORZ");
  RunSettings run;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    test::WriteFileBytes(dir / "a.jpg", SmallPhoto());
    std::vector<std::string> before{"a.jpg"};
    if (c.takenAtStart) {
      test::WriteFileText(dir / "a~FLIP_HORZ.jpg", "mine");
      before.push_back("a~FLIP_HORZ.jpg");
    }
    const std::string chosen = c.takenAtStart ? "a~FLIP_HORZ-1.jpg" : "a~FLIP_HORZ.jpg";

    TemporarySweeps sweeps;
    const BatchRequest job{operation, run, &sweeps};
    FramePool frames(MemoryBudget::Read());
    TJPEGImage worker;
    worker.SetFramePool(&frames);
    const FilePlan plan = PlanFile(dir / "a.jpg", job);
    ProducedFile produced = ProduceFile(plan, job, {worker, frames});
    ASSERT_TRUE(produced.done);
    if (c.folderAppears) {
      ASSERT_EQ(::mkdir((dir / chosen).c_str(), 0755), 0);
    } else {
      test::WriteFileText(dir / chosen, "theirs");
    }
    before.push_back(chosen);

    if (c.expectError) {
      try {
        CommitFile(plan, produced, &sweeps);
        ADD_FAILURE() << "the commit succeeded";
      } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + (dir / c.expectError));
      }
      produced = {};  // the unnamed output goes
      std::sort(before.begin(), before.end());
      EXPECT_EQ(ListDir(dir.Path()), before) << "nothing may be left under any name";
      EXPECT_TRUE(ListDir(dir / chosen).empty());
    } else {
      EXPECT_EQ(CommitFile(plan, produced, &sweeps).line, std::string(c.expectName) + "  -> Ok");
      EXPECT_EQ(test::ReadFileText(dir / chosen), "theirs");
    }
  }
}

// A folder present from the start gives the same end, through the program.
TEST(OutputCommit, FolderUnderTheNameAtTheStartEndsTheBatch) {
  const test::Program program;
  TempDir photos;
  test::WriteFileBytes(photos / "a.jpg", SmallPhoto());
  ASSERT_EQ(::mkdir((photos / "a~FLIP_HORZ.jpg").c_str(), 0755), 0);
  for (const char* jobs : {"1", "2"}) {
    const auto r = program.Run({"flip_horz", "a.jpg"}, photos.Path(), {std::string("PLORIX_JOBS=") + jobs});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(test::MaskedReport(r.out), kSeparator +
                                             "\r\nStart\r\nException EFCreateError in module plorix at "
                                             "XXXXXXXX.\nCannot create file a~FLIP_HORZ.jpg.\r\n");
    EXPECT_EQ(ListDir(photos.Path()), (std::vector<std::string>{"a.jpg", "a~FLIP_HORZ.jpg"}));
  }
}

std::string LinkText(const std::string& path) {
  char buf[4096];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// Overwriting on: a name that is a symbolic link is written through, so the
// link stays and names the result, in this folder or another. A hard link's
// other names keep the old bytes.
TEST(OutputCommit, ReplacedLinksStayLinksAndTheirFilesGetTheResult) {
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("PLORIX_JOBS=") + jobs);
    const test::Program program;
    TempDir photos, store, plain;
    const Bytes a = SmallPhoto(1), b = SmallPhoto(2), c = SmallPhoto(3);
    // What a plain file becomes: the reference for the bytes.
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
      test::WriteFileBytes(plain / name, name[0] == 'a' ? a : name[0] == 'b' ? b : c);
    }
    SetSaving(program, false, true);
    const std::vector<std::string> env{std::string("PLORIX_JOBS=") + jobs};
    ASSERT_EQ(program.Run({"flip_horz", plain / "*.jpg"}, "", env).exitStatus, 0);

    test::WriteFileBytes(photos / "a.dat", a);
    ASSERT_EQ(::symlink("a.dat", (photos / "a.jpg").c_str()), 0);
    test::WriteFileBytes(store / "b.jpg", b);
    ASSERT_EQ(::symlink((store / "b.jpg").c_str(), (photos / "b.jpg").c_str()), 0);
    test::WriteFileBytes(photos / "c.jpg", c);
    ASSERT_EQ(::link((photos / "c.jpg").c_str(), (store / "c-other-name.jpg").c_str()), 0);

    const auto r = program.Run({"flip_horz", "*.jpg"}, photos.Path(), env);
    EXPECT_EQ(r.out, Console({"a.jpg  -> Ok", "b.jpg  -> Ok", "c.jpg  -> Ok"}));
    EXPECT_EQ(LinkText(photos / "a.jpg"), "a.dat");
    EXPECT_EQ(LinkText(photos / "b.jpg"), store / "b.jpg");
    EXPECT_EQ(test::ReadFileBytes(photos / "a.dat"), test::ReadFileBytes(plain / "a.jpg"));
    EXPECT_EQ(test::ReadFileBytes(store / "b.jpg"), test::ReadFileBytes(plain / "b.jpg"));
    EXPECT_EQ(test::ReadFileBytes(photos / "c.jpg"), test::ReadFileBytes(plain / "c.jpg"));
    EXPECT_EQ(test::ReadFileBytes(store / "c-other-name.jpg"), c) << "a hard link's other name keeps the old bytes";
    EXPECT_EQ(ListDir(photos.Path()), (std::vector<std::string>{"a.dat", "a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(ListDir(store.Path()), (std::vector<std::string>{"b.jpg", "c-other-name.jpg"}));

    // With the operation in the name, an output name that is a link is
    // written through the same way.
    SetSaving(program, true, true);
    TempDir outputs;
    ASSERT_EQ(::symlink((outputs / "kept.jpg").c_str(), (store / "b~FLIP_VERT.jpg").c_str()), 0);
    test::WriteFileText(outputs / "kept.jpg", "old");
    ASSERT_EQ(program.Run({"flip_vert", "b.jpg"}, store.Path(), env).exitStatus, 0);
    EXPECT_EQ(LinkText(store / "b~FLIP_VERT.jpg"), outputs / "kept.jpg");
    EXPECT_EQ(test::DecodeJpeg(test::ReadFileBytes(outputs / "kept.jpg")).width, 24);
    EXPECT_EQ(ListDir(outputs.Path()), std::vector<std::string>{"kept.jpg"});
  }
}

// Listings leave out exactly the names of the writer's temporary files; a
// user's file with a name like them is a file like any other.
TEST(OutputCommit, ListingsLeaveOutExactlyTheTemporaryFileNames) {
  const std::string hex64(64, 'a');
  struct Case {
    std::string name;
    bool listed;
  };
  const Case cases[] = {
      {".plorix-123-4-" + hex64 + ".tmp", false},
      {".plorix-4294967295-1-0123456789abcdef" + std::string(48, '0') + ".tmp", false},
      {".plorix-123-4-abc.tmp", true},                           // the short form of older versions
      {".plorix-123-4-" + hex64 + "a.tmp", true},                // 65 digits
      {".plorix-123-4-" + hex64.substr(1) + ".tmp", true},       // 63 digits
      {".plorix-123-4-" + std::string(64, 'A') + ".tmp", true},  // capitals
      {".plorix-0123-4-" + hex64 + ".tmp", true},                // leading zero
      {".plorix-123-0-" + hex64 + ".tmp", true},                 // counter zero
      {".plorix-123-" + hex64 + ".tmp", true},                   // no counter
      {".plorix-123-4-" + hex64 + ".tmp.jpg", true},
      {".plorix-123-4-" + hex64 + ".TMP", true},
      {".PLORIX-123-4-" + hex64 + ".tmp", true},
      {"x.plorix-123-4-" + hex64 + ".tmp", true},
      {".plorix-99999999999-4-" + hex64 + ".tmp", true},  // beyond any process number
  };
  TempDir dir;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    test::WriteFileText(dir / c.name, "x");
    if (c.listed) expected.push_back(dir.Path() + "/" + c.name);
    EXPECT_EQ(ParseTemporaryFileName(c.name), !c.listed) << c.name;
  }
  std::vector<std::string> listed = ListSourceFiles(dir.Path() + "/*");
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
}

// A kill between the moment a replacing file gets its temporary name and its
// rename leaves that file; a later run removes it. The kill comes at a fixed
// point: strace stops the rename from happening and kills the program as it
// enters it. The first rename is the settings file's (the program's folder),
// the fourth the output's (the photos' folder). The later run sweeps the
// program's folder at its start (here a run without arguments), the photos'
// folder when a batch starts (here one that writes nothing), and any other
// folder before it names a file there (here through a link).
TEST(OutputCommit, WhatAKillBeforeARenameLeavesGoesWithALaterRun) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
  struct Case {
    const char* what;
    int when;
    bool moveElsewhere;  // the leftover is moved to the folder a link names
    std::vector<std::string> nextArgs;
    std::string nextConsole;
  };
  const std::vector<Case> cases = {
      {"program folder, swept at start", 1, false, {}, ""},
      {"photos' folder, swept when the batch starts",
       4,
       false,
       {"div_16", "tiny.jpg"},
       Console({"tiny.jpg  -> Error"})},
      {"another folder, swept before a name is given there",
       4,
       true,
       {"flip_vert", "b.jpg"},
       Console({"b.jpg  -> Ok"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::Program program;
    TempDir photos, elsewhere;
    const Bytes a = SmallPhoto();
    test::WriteFileBytes(photos / "a.jpg", a);
    test::WriteFileBytes(photos / "tiny.jpg", test::EncodeJpeg(test::PhotoLike(8, 8)));
    test::WriteFileBytes(elsewhere / "b.jpg", a);
    ASSERT_EQ(::symlink((elsewhere / "b.jpg").c_str(), (photos / "b.jpg").c_str()), 0);
    SetSaving(program, false, true);
    const std::string settingsBefore = test::ReadFileText(program.SettingsPath());
    // LeakSanitizer cannot run under a tracer; the sanitizer build turns it off here.
    const std::string command = "cd '" + photos.Path() +
                                "' && PLORIX_JOBS=1 LC_ALL=C ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null "
                                "-e trace=rename -e inject=rename:error=EIO:signal=SIGKILL:when=" +
                                std::to_string(c.when) + " '" + program.Exe() + "' flip_horz a.jpg >/dev/null 2>&1";
    ASSERT_NE(std::system(command.c_str()), -1);
    const std::string leftIn = c.when == 1 ? program.Dir() : photos.Path();
    const std::vector<std::string> left = Temporaries(leftIn);
    ASSERT_EQ(left.size(), 1u) << "the kill came elsewhere";
    if (c.when == 1) {
      EXPECT_EQ(test::ReadFileText(program.SettingsPath()), settingsBefore);
    } else {
      EXPECT_EQ(test::ReadFileBytes(photos / "a.jpg"), a);
    }
    if (c.moveElsewhere) {
      ASSERT_EQ(::rename((photos / left[0]).c_str(), (elsewhere / left[0]).c_str()), 0);
    }

    const auto r = program.Run(c.nextArgs, photos.Path());
    EXPECT_EQ(r.exitStatus, 0);
    if (!c.nextArgs.empty()) {
      EXPECT_EQ(r.out, c.nextConsole);
    }
    EXPECT_TRUE(Temporaries(program.Dir()).empty());
    EXPECT_TRUE(Temporaries(photos.Path()).empty());
    EXPECT_TRUE(Temporaries(elsewhere.Path()).empty());
  }
}

// A run started beside a batch that replaces its sources lists only the
// sources, never the other run's temporary files, and leaves them alone.
// Raced 500 times: the second program runs exactly that often while the
// batch repeats until it is told to stop, so the verdict does not depend on
// how fast either is.
TEST(OutputCommit, RunBesideAReplacingBatchNeverListsItsTemporaries) {
  // In memory where the machine offers it (where such races were seen most):
  // no run waits for the disk to flush the settings file and the replaced
  // photos, so the races come often.
  struct stat shm {};
  const bool inMemory = ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && ::access("/dev/shm", W_OK) == 0;
  const test::ScopedEnvironment tmpdir("TMPDIR", inMemory ? "/dev/shm" : "");
  const test::Program replacing, listing;
  TempDir photos, control;
  std::vector<std::string> lines;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "p" + std::to_string(10 + i) + ".jpg";
    test::WriteFileBytes(photos / name, test::EncodeJpeg(test::PhotoLike(8, 8, static_cast<unsigned>(i + 1))));
    lines.push_back(name + "  -> Error");  // too small to divide by 16
  }
  SetSaving(replacing, false, true);
  const std::string stop = control / "stop", failures = control / "failures", rounds = control / "rounds";
  const std::string loop = "cd '" + photos.Path() + "' && while [ ! -e '" + stop + "' ]; do PLORIX_JOBS=2 '" +
                           replacing.Exe() + "' flip_horz '*.jpg' > '" + control / "out" + "' 2>/dev/null || echo " +
                           "failed >> '" + failures + "'; grep -qv -- '-> Ok\\|^=\\|Start\\|Finish' '" +
                           control / "out" + "' && echo unexpected >> '" + failures + "'; echo >> '" + rounds +
                           "'; done";
  test::WriteFileText(rounds, "");
  FILE* batch = ::popen(loop.c_str(), "r");
  ASSERT_NE(batch, nullptr);
  const std::string expected = Console(lines);
  std::vector<std::string> sources;
  for (const std::string& line : lines) sources.push_back(photos / line.substr(0, line.find(' ')));
  int wrong = 0, wrongLists = 0, seenBeside = 0;
  for (int i = 0; i < 500; ++i) {
    const auto r = listing.Run({"div_16", photos / "*.jpg"}, control.Path(), {"PLORIX_JOBS=1"});
    if (r.exitStatus != 0 || r.out != expected) {
      if (++wrong <= 3) ADD_FAILURE() << "run " << i << ":\n" << r.out;
    }
    // Between two runs, many more listings in this process than runs could
    // make, and the folder as it is, to count the temporaries there were to see.
    for (int k = 0; k < 20; ++k) {
      if (ListSourceFiles(photos / "*") != sources) ++wrongLists;
      seenBeside += static_cast<int>(Temporaries(photos.Path()).size());
    }
  }
  test::WriteFileText(stop, "");
  ::pclose(batch);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(wrongLists, 0);
  RecordProperty("TemporariesSeenInTheFolderMeanwhile", seenBeside);
  EXPECT_FALSE(test::Exists(failures)) << test::ReadFileText(failures);
  EXPECT_TRUE(Temporaries(photos.Path()).empty());
  RecordProperty("ReplacingRoundsMeanwhile", static_cast<int>(test::ReadFileText(rounds).size()));
}

}  // namespace
}  // namespace plorix
