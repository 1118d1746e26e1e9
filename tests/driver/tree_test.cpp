// A whole tree of photos: the mask matched in every folder below its own, the
// outputs under a folder of their own that mirrors the tree, and a second run
// that does only what is new.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <string>
#include <vector>

#include "driver_test_util.h"
#include "support/test_support.h"

namespace plorix {
namespace treetest {

using Args = std::vector<std::string>;
using drivertest::Console;
using drivertest::Snapshot;
using drivertest::SnapshotOf;

// Names that a shell, an option reader or a code page could get wrong.
const std::string kCyrillic = "\xD0\x96 \xD1\x91";  // "Ж ё"
const std::string kAccented = "\xC3\xA9t\xC3\xA9";  // "été"
// Standard output spells names in the DOS code page 866, which has no "é".
const std::string kAccentedShown = "?t?";

// The photos of the tree, by their path below its top, in the order a
// recursive run takes them: the top's own files, then each folder in name
// order ("--" before "-x" before digits), each with its files first.
const std::vector<std::string> kPhotos = {
    "a.jpg",
    "--recursive/--out.jpg",
    "-x/-d.jpg",
    "2024/b c.jpg",
    "2024/summer trip/" + kCyrillic + "/" + kAccented + ".jpg",
};

// The last part of a path, and a path's output name ("x/a.jpg": "x/a~ROT_90.jpg").
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }
std::string OutputOf(const std::string& path) { return path.substr(0, path.rfind('.')) + "~ROT_90.jpg"; }

// The tree under `top`: the photos, a file that the mask does not name, a
// link back up (a loop were it followed) and, when given, the output folder
// inside it with a photo of its own that no run may take.
void MakeTree(const std::string& top, const std::string& inside = "") {
  for (const char* folder : {"", "/--recursive", "/-x", "/2024", "/2024/summer trip"})
    ASSERT_EQ(::mkdir((top + folder).c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((top + "/2024/summer trip/" + kCyrillic).c_str(), 0755), 0);
  unsigned seed = 1;
  for (const std::string& photo : kPhotos) test::WriteFileBytes(top + "/" + photo, drivertest::Photo(48, 32, seed++));
  test::WriteFileText(top + "/notes.txt", "not a photo");
  ASSERT_EQ(::symlink("..", (top + "/2024/loop").c_str()), 0);
  if (!inside.empty()) {
    ASSERT_EQ(::mkdir((top + "/" + inside).c_str(), 0755), 0);
    test::WriteFileBytes(top + "/" + inside + "/kept.jpg", drivertest::Photo(16, 16, 9));
  }
}

// Every entry of `all` but those below `folder/`.
Snapshot Without(Snapshot all, const std::string& folder) {
  std::erase_if(all, [&](const auto& entry) { return entry.first.starts_with(folder + "/"); });
  return all;
}

// A name as standard output shows it.
std::string Shown(std::string name) {
  if (const std::size_t at = name.find(kAccented); at != std::string::npos)
    name.replace(at, kAccented.size(), kAccentedShown);
  return name;
}

std::vector<std::string> Lines(const char* status) {
  std::vector<std::string> lines;
  for (const std::string& photo : kPhotos) lines.push_back(Shown(NameOf(OutputOf(photo))) + "  -> " + status);
  return lines;
}

TEST(Tree, EveryOutputMirrorsItsPhotoUnderTheOutputFolderAndNoSourceIsTouched) {
  test::Program p, beside;
  const std::string top = p.Dir() + "/lib";
  MakeTree(top, "web");
  MakeTree(beside.Dir() + "/lib");
  const Snapshot before = SnapshotOf(top);

  const Args env{"LC_ALL=C.UTF-8"};
  const test::Program::Result r = p.Run({"--recursive", "--out", "lib/web", "rot_90", "lib/*.jpg"}, "", env);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, Console(Lines("Ok")));
  EXPECT_EQ(r.err, "");

  // Without an output folder the outputs land beside their photos: the same
  // bytes, in the tree itself.
  const test::Program::Result alone = beside.Run({"--recursive", "rot_90", "lib/*.jpg"}, "", env);
  EXPECT_EQ(alone.out, r.out);
  const Snapshot besideAfter = SnapshotOf(beside.Dir() + "/lib");

  const Snapshot after = SnapshotOf(top);
  EXPECT_EQ(Without(after, "web"), Without(before, "web")) << "a source or a folder of the tree was changed";
  Snapshot expected = {{"web/", {}}, {"web/kept.jpg", before.at("web/kept.jpg")}};
  for (const std::string& photo : kPhotos) {
    SCOPED_TRACE(photo);
    ASSERT_TRUE(besideAfter.count(OutputOf(photo)));
    expected["web/" + OutputOf(photo)] = besideAfter.at(OutputOf(photo));
    for (std::string folder = photo; folder.rfind('/') != std::string::npos;) {
      folder.resize(folder.rfind('/'));
      expected["web/" + folder + "/"] = {};
    }
  }
  Snapshot outputs = after;
  std::erase_if(outputs, [](const auto& entry) { return !entry.first.starts_with("web/"); });
  EXPECT_EQ(drivertest::PathsOf(outputs), drivertest::PathsOf(expected));
  EXPECT_EQ(outputs, expected);
}

TEST(Tree, ASecondRunSkipsWhatIsDoneAndRedoesOnlyANewerPhoto) {
  // With the outputs under a folder of their own, and beside their photos,
  // where the first run's outputs must not become the second run's photos.
  for (const bool outFolder : {true, false}) {
    SCOPED_TRACE(outFolder ? "--out" : "beside");
    test::Program p;
    const std::string top = p.Dir() + "/lib";
    MakeTree(top, outFolder ? "web" : "");
    Args args{"--recursive", "--skip-done", "rot_90", "lib/*.jpg"};
    if (outFolder) args.insert(args.begin(), {"--out", "lib/web"});
    const std::string where = outFolder ? top + "/web/" : top + "/";
    const Args env{"LC_ALL=C.UTF-8"};

    ASSERT_EQ(p.Run(args, "", env).out, Console(Lines("Ok")));
    const Snapshot done = SnapshotOf(top);
    const test::Program::Result again = p.Run(args, "", env);
    EXPECT_EQ(again.exitStatus, 0);
    EXPECT_EQ(again.out, Console(Lines("Skipped")));
    EXPECT_EQ(SnapshotOf(top), done);

    // A photo changed after its output: done again, under the same name; its
    // output is given an old time rather than the photo a new one, so that no
    // clock is waited for.
    const std::string changed = kPhotos[3];
    test::WriteFileBytes(top + "/" + changed, drivertest::Photo(32, 48, 7));
    const utimbuf old{1000000000, 1000000000};
    ASSERT_EQ(::utime((where + OutputOf(changed)).c_str(), &old), 0);
    std::vector<std::string> lines = Lines("Skipped");
    lines[3] = NameOf(OutputOf(changed)) + "  -> Ok";
    const test::Program::Result third = p.Run(args, "", env);
    EXPECT_EQ(third.out, Console(lines));
    Snapshot expected = done;
    const std::string output = (outFolder ? "web/" : "") + OutputOf(changed);
    expected[changed] = {test::ReadFileBytes(top + "/" + changed), {}};
    expected[output] = {test::ReadFileBytes(where + OutputOf(changed)), {}};
    EXPECT_EQ(SnapshotOf(top), expected);
    EXPECT_NE(expected[output], done.at(output));
    // The same bytes as a first run makes of the changed photo.
    EXPECT_EQ(test::DecodeJpeg(expected[output].bytes).width, 48);
  }
}

TEST(Tree, AnOutputNeverTakesThePlaceOfAFileTheRunLists) {
  // Outputs named as their photos (YesAddOperToFileName=0), in the very
  // folders of the photos, replacing what they may: each gets the next free
  // name, and no photo changes.
  for (const char* out : {"lib", "./lib/", "lib/../lib"}) {
    SCOPED_TRACE(out);
    test::Program p;
    ASSERT_EQ(p.Run({}).exitStatus, 0);
    const std::string ini = test::ReadFileText(p.SettingsPath());
    test::WriteFileText(p.SettingsPath(), ini.substr(0, ini.find("YesAddOperToFileName=1")) +
                                              "YesAddOperToFileName=0\r\nYesOverwrite=1\r\n");
    const std::string top = p.Dir() + "/lib";
    MakeTree(top);
    const Snapshot before = SnapshotOf(top);
    const test::Program::Result r = p.Run({"--recursive", "--out", out, "rot_90", "lib/*.jpg"}, "", {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const Snapshot after = SnapshotOf(top);
    std::vector<std::string> lines;
    for (const std::string& photo : kPhotos) {
      const std::string free = photo.substr(0, photo.rfind('.')) + "-1.jpg";
      lines.push_back(Shown(NameOf(free)) + "  -> Ok");
      EXPECT_EQ(after.at(photo), before.at(photo)) << photo;
      EXPECT_TRUE(after.count(free)) << free;
    }
    EXPECT_EQ(r.out, Console(lines));
  }
}

TEST(Tree, AnOutputFolderThatCannotBeMadeEndsTheRunBeforeAnyFile) {
  test::Program p;
  MakeTree(p.Dir() + "/lib");
  const Snapshot before = SnapshotOf(p.Dir());
  const test::Program::Result r = p.Run({"--out", "lib/a.jpg/web", "rot_90", "lib/*.jpg"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(test::MaskedReport(r.out),
            drivertest::kOpening + drivertest::Report("EFCreateError", "Cannot create file lib/a.jpg/web/"));
  EXPECT_EQ(r.err,
            "plorix: the output folder lib/a.jpg/web/ cannot be made or takes no new file; no photo was "
            "converted\n");
  Snapshot after = SnapshotOf(p.Dir());
  // Only the record of the request in the settings file has changed.
  after.erase("plorix.ini");
  Snapshot without = before;
  without.erase("plorix.ini");
  EXPECT_EQ(after, without);
}

TEST(Tree, ARelativeOutputFolderOfTheSettingsFileIsTheWorkingFoldersAndTheSameAsTheOption) {
  test::Program byKey, byOption;
  for (const test::Program* p : {&byKey, &byOption}) {
    ASSERT_EQ(p->Run({}).exitStatus, 0);
    ASSERT_EQ(::mkdir((p->Dir() + "/work").c_str(), 0755), 0);
    MakeTree(p->Dir() + "/work/lib");
  }
  test::WriteFileText(byKey.SettingsPath(),
                      test::ReadFileText(byKey.SettingsPath()) + "YesRecursive=1\r\nOutputFolder=web\r\n");
  const std::string keyIni = test::ReadFileText(byKey.SettingsPath());
  const Args env{"LC_ALL=C.UTF-8"};
  const test::Program::Result k = byKey.Run({"rot_90", "lib/*.jpg"}, byKey.Dir() + "/work", env);
  const test::Program::Result o =
      byOption.Run({"--recursive", "--out", "web", "rot_90", "lib/*.jpg"}, byOption.Dir() + "/work", env);
  EXPECT_EQ(k.out, Console(Lines("Ok")));
  EXPECT_EQ(o.out, k.out);
  EXPECT_EQ(o.err, k.err);
  EXPECT_EQ(SnapshotOf(byOption.Dir() + "/work"), SnapshotOf(byKey.Dir() + "/work"));
  EXPECT_TRUE(test::Exists(byKey.Dir() + "/work/web/2024/b c~ROT_90.jpg"));
  // The keys stand as the user wrote them, and the option wrote none.
  const std::string ini = test::ReadFileText(byKey.SettingsPath());
  EXPECT_EQ(ini.substr(ini.find("[JPG]")), keyIni.substr(keyIni.find("[JPG]")));
  EXPECT_EQ(test::ReadFileText(byOption.SettingsPath()).find("OutputFolder"), std::string::npos);
}

}  // namespace treetest
}  // namespace plorix
