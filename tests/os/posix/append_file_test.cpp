// A report appended to by many processes at once keeps every line whole, and
// a list is read from a pipe as from a file.
#include "os/append_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace plorix {
namespace {

// Line `i` of writer `w`: long enough, for some, to pass what a pipe writes
// at once (PIPE_BUF), so that only the file's own appending keeps it whole.
std::string WriterLine(int w, int i) {
  const std::size_t length = (i % 5 == 0) ? 9000 : 40 + static_cast<std::size_t>(i % 17);
  return std::to_string(w) + ":" + std::to_string(i) + ":" + std::string(length, static_cast<char>('a' + w)) + "\n";
}

TEST(AppendFile, LinesOfManyProcessesAtOnceStayWhole) {
  test::TempDir dir;
  const std::string path = dir / "report.jsonl";
  constexpr int kWriters = 6;
  constexpr int kLines = 200;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each opens its own description of the file, as separate runs do.
      AppendFile file;
      std::string why;
      if (!file.Open(path, why)) ::_exit(2);
      for (int i = 0; i < kLines; ++i)
        if (!file.Append(WriterLine(w, i), why)) ::_exit(3);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::istringstream lines(test::ReadFileText(path));
  std::map<int, int> next;  // each writer's lines in its own order
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    const int w = std::stoi(line);
    ASSERT_EQ(line + "\n", WriterLine(w, next[w])) << "line " << count;
    ++next[w];
  }
  EXPECT_EQ(count, kWriters * kLines);
}

TEST(AppendFile, AppendsToWhatIsThereAndSaysWhyItCannotOpen) {
  test::TempDir dir;
  test::WriteFileText(dir / "old.jsonl", "first\n");
  {
    AppendFile file;
    std::string why;
    ASSERT_TRUE(file.Open(dir / "old.jsonl", why)) << why;
    ASSERT_TRUE(file.Append("second\n", why)) << why;
  }
  EXPECT_EQ(test::ReadFileText(dir / "old.jsonl"), "first\nsecond\n");
  AppendFile file;
  std::string why;
  EXPECT_FALSE(file.Open(dir / "no/such/folder.jsonl", why));
  EXPECT_EQ(why, "No such file or directory");
  EXPECT_FALSE(file.Open(dir.Path(), why));
  EXPECT_EQ(why, "Is a directory");
}

TEST(ReadWholeStream, APipeIsReadToItsEnd) {
  test::TempDir dir;
  const std::string fifo = dir / "list";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::string sent;
  for (int i = 0; i < 20000; ++i) sent += "photos/" + std::to_string(i) + ".jpg\n";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    std::size_t at = 0;
    while (fd >= 0 && at < sent.size()) {
      const ssize_t n = ::write(fd, sent.data() + at, sent.size() - at);
      if (n <= 0) ::_exit(2);
      at += static_cast<std::size_t>(n);
    }
    ::_exit(fd >= 0 ? 0 : 3);
  }
  std::string text, why;
  EXPECT_TRUE(ReadWholeStream(fifo, text, why)) << why;
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(text, sent);
}

}  // namespace
}  // namespace plorix
