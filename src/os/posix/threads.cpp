#include "os/threads.h"

#include <pthread.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace plorix {

void PrepareThreads() noexcept {
#if defined(__GLIBC__)
  // A new thread's heap ("arena") reserves 64 MB of address space, which an
  // address-space limit counts in full; one heap for all keeps a thread's
  // cost at its stack. The image threads allocate little besides large
  // blocks, which are mappings of their own, so they hardly contend for it.
  ::mallopt(M_ARENA_MAX, 1);
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return;
  if (::pthread_attr_setstacksize(&attributes, kThreadStackBytes) == 0) ::pthread_setattr_default_np(&attributes);
  ::pthread_attr_destroy(&attributes);
#endif
}

}  // namespace plorix
