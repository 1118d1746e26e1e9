// What a thread of this program costs, made small and known before any is
// started: a run that succeeds on one thread must not fail on several for
// memory the plan did not count.
#pragma once

#include <cstddef>

namespace plorix {

// The stack of every image and helper thread. Their deepest calls are the
// codec's (a few kilobytes of locals per frame); sanitizer builds keep their
// own larger frames elsewhere.
inline constexpr std::size_t kThreadStackBytes = std::size_t{1} << 20;

// The memory one more thread costs besides its work: its stack, its guard
// page and the bookkeeping the system keeps for it.
inline constexpr std::size_t kThreadCostBytes = kThreadStackBytes + (std::size_t{64} << 10);

// Called once, before the first thread other than the main one is started:
// threads started from then on (std::thread) get stacks of
// kThreadStackBytes instead of the system's default (8 MB on Linux), and
// every thread allocates from the one heap the main thread uses, instead of
// the C library reserving a heap of 64 MB of address space for each new
// thread. Where the system has neither cost (Windows reserves each thread's
// stack from the executable's header and has no per-thread heaps of that
// kind) it does nothing.
void PrepareThreads() noexcept;

}  // namespace plorix
