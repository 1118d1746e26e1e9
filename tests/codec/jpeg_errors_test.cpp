#include "codec/jpeg_errors.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <jerror.h>  // after jpeglib.h: its codes depend on the library's configuration

#include "codec_test_util.h"
#include "runtime/exceptions.h"
#include "support/damaged_jpegs.h"
#include "support/decoded.h"
#include "support/test_support.h"

namespace plorix {
namespace {

TEST(JpegErrorNumber, ConditionsCarryTheirOldNumbers) {
  struct Case {
    int code;
    int number;
    const char* what;
  };
  for (const Case& c : {Case{JERR_NO_SOI, 52, "not a JPEG file"}, Case{JERR_INPUT_EMPTY, 41, "empty input"},
                        Case{JERR_IMAGE_TOO_BIG, 40, "image too big"}, Case{JERR_BAD_PRECISION, 13, "bad precision"},
                        Case{JERR_UNKNOWN_MARKER, 67, "unknown marker"}, Case{JERR_NO_IMAGE, 50, "tables only"},
                        Case{JERR_SOF_UNSUPPORTED, 59, "unsupported frame type"},
                        Case{JERR_EOI_EXPECTED, 34, "second scan after a full one"},
                        Case{JERR_FILE_WRITE, 36, "output write"}, Case{JERR_ARITH_NOTIMPL, 1, "arithmetic coding"}}) {
    EXPECT_EQ(JpegErrorNumber(c.code), c.number) << c.what;
  }
}

// The code libjpeg-turbo itself stops with when it decodes the bytes plainly
// to the end, 0 when it decodes them. Its own error_exit jumps back here;
// nothing with a destructor lives between the setjmp and the jump.
struct Stop {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

[[noreturn]] void JumpBack(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<Stop*>(cinfo->err)->jump, 1); }
void Quiet(j_common_ptr) {}

int LibraryCode(const test::Bytes& jpeg) {
  jpeg_decompress_struct d{};
  Stop stop{};
  d.err = jpeg_std_error(&stop.mgr);
  stop.mgr.error_exit = JumpBack;
  stop.mgr.output_message = Quiet;
  if (setjmp(stop.jump)) {
    const int code = stop.mgr.msg_code;
    jpeg_destroy_decompress(&d);
    return code;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  JSAMPARRAY row = (*d.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d), JPOOL_IMAGE,
                                          d.output_width * static_cast<JDIMENSION>(d.output_components), 1);
  while (d.output_scanline < d.output_height) jpeg_read_scanlines(&d, row, 1);
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return 0;
}

// Damaged files as the decoder meets them (support/damaged_jpegs.h): the
// condition libjpeg-turbo stops with, and the number the codec reports for
// it, so a change of the linked library's numbering, or of the table that
// undoes it, shows here on a real failure.
TEST(JpegErrorNumber, DamagedFilesReportTheirConditionsOldNumber) {
  const test::Bytes good = test::EncodeJpeg(test::PhotoLike(32, 24));
  const std::vector<test::DamagedJpeg> cases = test::DamagedJpegs(good);
  ASSERT_FALSE(cases.empty());
  ASSERT_EQ(LibraryCode(good), 0);
  for (const test::DamagedJpeg& c : cases) {
    SCOPED_TRACE(c.damage);
    EXPECT_EQ(LibraryCode(c.bytes), c.libraryCode);
    EXPECT_EQ(JpegErrorNumber(c.libraryCode), c.number);
    EXPECT_EQ(test::MessageOf<EJPEG>([&] { (void)test::DecodedBitmap(c.bytes); }),
              "JPEG error #" + std::to_string(c.number));
  }
}

}  // namespace
}  // namespace plorix
