/* Runs a program as its own child and reports, through a descriptor, the
 * child's process id once it is started, then its wait status and the peak
 * resident size the kernel recorded for it (ru_maxrss of wait4, in kB).
 *
 *   run_measured FD PROGRAM [ARGUMENT...]
 *
 * Why a program between the tests and the one they measure: the kernel's
 * figure covers a process's whole life, including the copy of its parent
 * that fork makes before exec. Started from the test process, the peak would
 * count that process's pages. This program is small, so the copy it forks
 * adds next to nothing, and it is written in C with nothing but the C
 * library for that reason. The report lines are
 *   "pid P"                     once the child is started
 *   "status S maxrss K"         once it has ended (S as wait gives it)
 * and the exit status is 0 once both were written, 125 otherwise. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

static int WriteLine(int fd, const char* line) {
  size_t left = strlen(line);
  while (left > 0) {
    const ssize_t n = write(fd, line, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    line += n;
    left -= (size_t)n;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3) return 125;
  const int report = atoi(argv[1]);
  /* The program measured must not hold the report open. */
  if (fcntl(report, F_SETFD, FD_CLOEXEC) != 0) return 125;

  const pid_t pid = fork();
  if (pid < 0) return 125;
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  char line[96];
  snprintf(line, sizeof line, "pid %ld\n", (long)pid);
  if (WriteLine(report, line) != 0) return 125;

  int status = 0;
  struct rusage usage;
  memset(&usage, 0, sizeof usage);
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 125;
  }
  snprintf(line, sizeof line, "status %d maxrss %ld\n", status, (long)usage.ru_maxrss);
  return WriteLine(report, line) == 0 ? 0 : 125;
}
