/*
 * Sets process-wide signal and locale state, and counts the processors the scheduler allows.
 */
#include "platform/process.h"

#include <sched.h>

#include <clocale>
#include <csignal>
#include <thread>

namespace plorix {

void PrepareProcess() {
  // A write to a closed pipe then fails with EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  std::setlocale(LC_ALL, "");
}

unsigned ProcessorCount() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

}  // namespace plorix
