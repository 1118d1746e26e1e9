// Whether a frame pool keeps a frame for the next file, seen the way its
// users meet it: a frame handed on holds what its last user left, while a
// fresh mapping reads as zero.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "os/memory.h"
#include "pixels/frame_pool.h"

namespace plorix::test {

// True when `pool` would lend a file of `bytes` (a frame's size, at least
// kHugePageBytes) the frame it keeps. The frame's last user must have left
// some byte other than zero in it. The pool keeps what it kept, except that a
// kept frame that does not suit `bytes` is dropped, as by any Take.
inline bool KeepsFrameFor(FramePool& pool, std::size_t bytes) {
  PixelBuffer probe = pool.Take(bytes);
  const bool handedOn = std::any_of(probe.data(), probe.data() + probe.size(), [](std::uint8_t b) { return b != 0; });
  probe.Reset();               // back to the pool, kept
  if (!handedOn) pool.Trim();  // a fresh frame, kept by the probe alone
  return handedOn;
}

}  // namespace plorix::test
