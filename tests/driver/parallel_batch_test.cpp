// The batch on image threads against the batch one file after the other:
// every scenario runs with PLORIX_JOBS=1 and with PLORIX_JOBS=4 on folders
// that start alike, and everything an observer can see must be the same.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace plorix {
namespace {

// `prefix`, i and `suffix`, built by appending (GCC 12's false -Wrestrict
// alarm, docs/development.md).
std::string NumberedName(const char* prefix, int i, const char* suffix) {
  std::string name = prefix;
  name += std::to_string(i);
  name += suffix;
  return name;
}

using test::Bytes;

// Name -> bytes of every entry of a folder (folders and other kinds by kind).
using Files = std::map<std::string, std::string>;

Files FolderContent(const std::string& dir) {
  Files files;
  for (const std::string& name : test::ListDir(dir)) {
    const std::string path = dir + "/" + name;
    struct stat st {};
    ::lstat(path.c_str(), &st);
    files[name] = S_ISREG(st.st_mode) ? test::ReadFileText(path) : "<not a regular file>";
  }
  return files;
}

// The settings file with the run's clock readings taken out: the start and
// finish times are the only bytes two runs may not share. An empty value
// stays empty, so an unrecorded finish still shows.
std::string SettingsWithoutTimes(const std::string& text) {
  static const std::regex times("(^|\n)(Start|Finish)=[^\r\n]+");
  return std::regex_replace(text, times, "$1$2=<time>");
}

// A photo at quality 90, baseline or progressive.
Bytes PhotoAt90(int width, int height, unsigned seed, bool progressive = false) {
  test::JpegOptions options;
  options.quality = 90;
  options.progressive = progressive;
  return test::EncodeJpeg(test::PhotoLike(width, height, seed), options);
}

struct Scenario {
  const char* name;
  std::vector<std::string> args;
  std::function<void(const test::TempDir&)> put;  // the folder before the run
  std::string settings;                           // the settings file before the run
  // Both runs under an address-space limit (RLIMIT_AS) a little above the
  // least one job converts every file in: the memory budget the program
  // reads from it then lets one large file through at a time.
  bool tightAddressSpace = false;
  std::uint64_t fileSizeLimit = 0;  // a full disk for larger files; 0: none
};

struct Observed {
  int exitStatus = -1;
  std::string out;
  std::string err;
  std::string settings;
  Files files;
  long maxRssKb = 0;
};

Observed RunScenario(const Scenario& s, const std::string& jobs, std::uint64_t addressSpaceLimit = 0) {
  test::Program program;
  test::TempDir dir;
  s.put(dir);
  if (!s.settings.empty()) test::WriteFileText(program.SettingsPath(), s.settings);
  const test::ScopedEnvironment jobCount("PLORIX_JOBS", jobs);
  test::ChildOptions options;
  options.args = s.args;
  options.cwd = dir.Path();
  options.fileSizeLimit = s.fileSizeLimit;
  options.addressSpaceLimit = addressSpaceLimit;
  const test::ChildResult r = test::RunChild(program.Exe(), options);
  Observed o;
  o.exitStatus = r.exitStatus;
  o.out = r.out;
  o.err = r.err;
  o.settings = SettingsWithoutTimes(test::ReadFileText(program.SettingsPath()));
  o.files = FolderContent(dir.Path());
  o.maxRssKb = r.maxRssKb;
  return o;
}

// The least address space, within about 6 %, under which one job gives what
// it gives without a limit: found by halving, so that it holds for any
// build and machine.
std::uint64_t OneJobAddressSpace(const Scenario& s) {
  const Observed unlimited = RunScenario(s, "1");
  const auto same = [&](std::uint64_t limit) {
    const Observed o = RunScenario(s, "1", limit);
    return o.exitStatus == unlimited.exitStatus && o.out == unlimited.out && o.files == unlimited.files;
  };
  std::uint64_t fails = std::uint64_t{8} << 20, works = std::uint64_t{256} << 20;
  EXPECT_TRUE(same(works)) << "the scenario needs more than 256 MB";
  while (works - fails > works / 16) {
    const std::uint64_t mid = fails + (works - fails) / 2;
    (same(mid) ? works : fails) = mid;
  }
  return works;
}

void PutMany(const test::TempDir& dir, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string name = std::string(1, static_cast<char>('a' + i)) + ".jpg";
    test::WriteFileBytes(dir / name,
                         PhotoAt90(40 + 13 * i, 30 + 7 * (i % 5), static_cast<unsigned>(i + 1), i % 3 == 1));
  }
}

const std::string kAddNoOverwrite = "[SAVE]\nYesAddOperToFileName=1\nYesOverwrite=0\n";
const std::string kAddOverwrite = "[SAVE]\nYesAddOperToFileName=1\nYesOverwrite=1\n";
const std::string kReplaceSources = "[SAVE]\nYesAddOperToFileName=0\nYesOverwrite=1\n";

std::vector<Scenario> Scenarios() {
  std::vector<Scenario> scenarios;
  for (const char* op : {"flip_horz", "rot_90", "div_2", "to_bmp"})
    scenarios.push_back(
        {"plain batch", {op, "*.jpg", "80"}, [](const test::TempDir& d) { PutMany(d, 12); }, "", false});
  scenarios.push_back({"outputs already present are numbered",
                       {"flip_vert", "*.jpg"},
                       [](const test::TempDir& d) {
                         PutMany(d, 6);
                         test::WriteFileBytes(d / "a~FLIP_VERT.jpg", PhotoAt90(20, 20, 9));
                         test::WriteFileBytes(d / "c~FLIP_VERT.jpg", PhotoAt90(20, 20, 8));
                         test::WriteFileBytes(d / "c~FLIP_VERT-1.jpg", PhotoAt90(20, 20, 7));
                       },
                       kAddNoOverwrite,
                       false});
  scenarios.push_back({"overwriting, the mask matches earlier outputs",
                       {"flip_horz", "*.jpg"},
                       [](const test::TempDir& d) {
                         PutMany(d, 5);
                         for (const char* name : {"a~FLIP_HORZ.jpg", "b~FLIP_HORZ.jpg", "b~FLIP_HORZ~FLIP_HORZ.jpg"})
                           test::WriteFileBytes(d / name, PhotoAt90(24, 18, 5));
                       },
                       kAddOverwrite,
                       false});
  scenarios.push_back({"overwriting the sources themselves",
                       {"rot_270", "*.jpg"},
                       [](const test::TempDir& d) { PutMany(d, 8); },
                       kReplaceSources,
                       false});
  scenarios.push_back({"a non-JPEG in the middle",
                       {"rot_180", "*.jpg"},
                       [](const test::TempDir& d) {
                         PutMany(d, 10);
                         test::WriteFileText(d / "e.jpg", "not a JPEG");
                       },
                       "",
                       false});
  scenarios.push_back({"a refused downscale in the middle",
                       {"div_16", "*.jpg"},
                       [](const test::TempDir& d) {
                         PutMany(d, 3);
                         for (int i = 0; i < 6; ++i)
                           test::WriteFileBytes(d / NumberedName("m", i, ".jpg"), PhotoAt90(200, 120, 3 + i));
                       },
                       "",
                       false});
  scenarios.push_back({"a grayscale rotation in the middle",
                       {"rot_90", "*.jpg"},
                       [](const test::TempDir& d) {
                         PutMany(d, 10);
                         test::WriteFileBytes(d / "f.jpg", test::EncodeJpeg(test::GrayLike(30, 20)));
                       },
                       "",
                       false});
  scenarios.push_back({"a memory budget that lets one large file through at a time",
                       {"rot_90", "*.jpg"},
                       [](const test::TempDir& d) {
                         PutMany(d, 4);
                         test::WriteFileBytes(d / "l1.jpg", PhotoAt90(2400, 1600, 11, true));
                         test::WriteFileBytes(d / "l2.jpg", PhotoAt90(2400, 1600, 12, true));
                         test::WriteFileBytes(d / "l3.jpg", PhotoAt90(2400, 1600, 13));
                       },
                       "",
                       true});
  // Large enough for the decoder to run a band ahead of the encoder on a
  // free processor: alone, at the end of a batch, and damaged.
  for (const char* op : {"flip_horz", "div_2"})
    scenarios.push_back({"a large photo alone",
                         {op, "big.jpg"},
                         [](const test::TempDir& d) { test::WriteFileBytes(d / "big.jpg", PhotoAt90(1100, 700, 21)); },
                         "",
                         false});
  scenarios.push_back({"large photos ending a batch",
                       {"flip_horz", "*.jpg"},
                       [](const test::TempDir& d) {
                         PutMany(d, 4);
                         test::WriteFileBytes(d / "y1.jpg", PhotoAt90(1100, 700, 22));
                         test::WriteFileBytes(d / "y2.jpg", PhotoAt90(900, 800, 23));
                       },
                       "",
                       false});
  for (const char* op : {"flip_horz", "div_4"}) {
    // Garbage in the scan (decoded with warnings), or an unknown marker after
    // the last row, which only reading on to the end meets: the error comes
    // with the last band, and nothing after the file appears.
    for (bool fatal : {false, true})
      scenarios.push_back(
          {fatal ? "a large photo with an unknown marker at its end" : "a large photo with garbage in its scan",
           {op, "*.jpg"},
           [fatal](const test::TempDir& d) {
             PutMany(d, 2);
             Bytes bad = PhotoAt90(1100, 700, 24);
             if (fatal) {
               const std::uint8_t segment[] = {0xFF, 0xF1, 0x00, 0x04, 0x00, 0x00};
               bad.insert(bad.end() - 2, segment, segment + 6);
             } else {
               for (std::size_t i = bad.size() * 2 / 3; i + 2 < bad.size(); ++i)
                 bad[i] = static_cast<std::uint8_t>(i * 37 % 251);
             }
             test::WriteFileBytes(d / "c.jpg", bad);
             test::WriteFileBytes(d / "d.jpg", PhotoAt90(50, 40, 25));
           },
           "",
           false});
  }
  // The disk fills up under one large output in the middle (the file-size
  // limit stands in for it): that file fails on its image thread, is done
  // again alone, fails there as it fails sequentially, and ends the batch.
  for (const char* op : {"flip_horz", "to_bmp"}) {
    Scenario full{"a full disk under a large output in the middle",
                  {op, "*.jpg"},
                  [](const test::TempDir& d) {
                    PutMany(d, 8);
                    test::WriteFileBytes(d / "d.jpg", PhotoAt90(900, 700, 26));
                  },
                  "",
                  false};
    full.fileSizeLimit = 64 * 1024;  // the settings file and the small outputs fit
    scenarios.push_back(full);
  }
  return scenarios;
}

TEST(ParallelBatch, EveryScenarioLooksExactlyLikeTheSequentialRun) {
  for (const Scenario& s : Scenarios()) {
    SCOPED_TRACE(std::string(s.name) + ": " + s.args[0]);
    // The sanitizers' shadow memory cannot live under an address-space limit.
    const bool limited = s.tightAddressSpace && !test::UnderAddressSanitizer();
    const std::uint64_t limit = limited ? OneJobAddressSpace(s) / 100 * 115 : 0;
    const Observed one = RunScenario(s, "1", limit);
    const Observed four = RunScenario(s, "4", limit);
    EXPECT_EQ(four.exitStatus, one.exitStatus);
    EXPECT_EQ(four.out, one.out);
    EXPECT_EQ(four.err, one.err);
    EXPECT_EQ(four.settings, one.settings);
    EXPECT_EQ(four.files.size(), one.files.size());
    for (const auto& [name, bytes] : one.files) {
      const auto it = four.files.find(name);
      if (it == four.files.end()) {
        ADD_FAILURE() << "missing with four threads: " << name;
      } else {
        EXPECT_TRUE(it->second == bytes) << "bytes differ: " << name;
      }
    }
    for (const auto& entry : four.files) EXPECT_TRUE(one.files.count(entry.first)) << "extra: " << entry.first;
    if (limited) {
      // Two large files side by side would need about twice the memory.
      EXPECT_GT(one.maxRssKb, 0) << "measurement error: no peak for the run";
      EXPECT_GT(four.maxRssKb, 0) << "measurement error: no peak for the run";
      EXPECT_LT(four.maxRssKb, one.maxRssKb * 13 / 10) << one.maxRssKb << " kB sequentially";
    }
  }
}

bool UnnamedFilesIn(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Killed at random moments of a run on four threads: the folder holds the
// sources as they were and, for a prefix of the list, outputs exactly as a
// complete run makes them. No temporary file, no partial output, and never
// a later file's output without every earlier one.
//
// The program cannot end before the kill: its standard output is a pipe
// filled so that the line of file `held` cannot be written, and nothing is
// read from it until the program is gone. So every round kills a run at
// work, whatever the machine's speed, and no output after file `held` can
// have its name. The moment within the run is random.
TEST(ParallelBatch, KilledAtRandomMomentsLeavesOnlyWholeOutputsInListOrder) {
  test::TempDir reference;
  if (!UnnamedFilesIn(reference.Path())) GTEST_SKIP() << "no unnamed temporary files here";
  const int count = 8;
  auto put = [&](const test::TempDir& d) {
    for (int i = 0; i < count; ++i)
      test::WriteFileBytes(d / NumberedName("p", i, ".jpg"), PhotoAt90(900, 600, static_cast<unsigned>(20 + i)));
  };
  test::Program program;
  put(reference);
  const test::ScopedEnvironment jobs("PLORIX_JOBS", "4");
  test::ChildOptions options;
  options.args = {"flip_vert", "*.jpg"};
  options.cwd = reference.Path();
  const auto start = std::chrono::steady_clock::now();
  const test::ChildResult whole = test::RunChild(program.Exe(), options);
  ASSERT_EQ(whole.exitStatus, 0);
  // Only the scale of the random moments: the verdict does not depend on it.
  const auto runMicros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  const Files complete = FolderContent(reference.Path());
  const std::string opening = std::string(32, '=') + "\r\nStart\r\n";
  ASSERT_EQ(whole.out.rfind(opening, 0), 0u);
  const std::size_t lineLength = NumberedName("p", 0, "~FLIP_VERT.jpg  -> Ok\r\n").size();

  std::mt19937 random(20261217);
  std::uniform_int_distribution<long> moment(0, std::max<long>(runMicros, 1000));
  std::uniform_int_distribution<int> line(0, count - 1);
  int killed = 0;
  for (int round = 0; round < 16; ++round) {
    test::TempDir dir;
    put(dir);
    const long delay = moment(random);
    const int held = line(random);
    SCOPED_TRACE("kill after " + std::to_string(delay) + " us, held at line " + std::to_string(held));
    // Nothing is read from it: the pipe goes with the round.
    test::FullPipe pipe(opening.size() + static_cast<std::size_t>(held) * lineLength);
    if (!pipe.Ready()) GTEST_SKIP() << "pipe capacity cannot be set";
    options.cwd = dir.Path();
    pipe.GiveTo(options);
    options.whileRunning = [&](int pid) {
      ::usleep(static_cast<useconds_t>(delay));
      ::kill(pid, SIGKILL);
    };
    const test::ChildResult r = test::RunChild(program.Exe(), options);
    killed += r.signal == SIGKILL;
    const Files left = FolderContent(dir.Path());
    bool gap = false;
    for (int i = 0; i < count; ++i) {
      const std::string source = NumberedName("p", i, ".jpg");
      const std::string output = NumberedName("p", i, "~FLIP_VERT.jpg");
      EXPECT_TRUE(left.count(source) && left.at(source) == complete.at(source)) << source;
      if (!left.count(output)) {
        gap = true;
        continue;
      }
      EXPECT_FALSE(gap) << output << " named before an earlier output";
      EXPECT_LE(i, held) << output << " named while an earlier line could not be written";
      EXPECT_TRUE(left.at(output) == complete.at(output)) << "partial output " << output;
    }
    for (const auto& entry : left) EXPECT_TRUE(complete.count(entry.first)) << "left behind: " << entry.first;
  }
  RecordProperty("Killed", killed);
  EXPECT_EQ(killed, 16);
}

}  // namespace
}  // namespace plorix
