// A JPEG file's picture as the program's own codec decodes it.
#pragma once

#include "codec/jpeg_image.h"
#include "pixels/bitmap.h"
#include "support/test_support.h"

namespace plorix::test {

// The object's picture, laid out.
inline TBitmap DecodedBitmap(TJPEGImage& image) {
  TBitmap b;
  image.AssignTo(b);
  b.LayOut();
  return b;
}

// The whole picture, decoded and laid out before anything else happens.
inline TBitmap DecodedBitmap(const Bytes& jpeg) {
  TJPEGImage image;
  image.LoadFromBytes(jpeg);
  return DecodedBitmap(image);
}

}  // namespace plorix::test
