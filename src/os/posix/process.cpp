/*
 * With both signals ignored, write fails with EPIPE or EFBIG.
 */
#include "os/process.h"

#include <clocale>
#include <csignal>

namespace plorix {

void PrepareProcess() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  std::setlocale(LC_ALL, "");
}

}  // namespace plorix
