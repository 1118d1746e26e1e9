// Writes the seed corpora of the fuzz harnesses: make_seeds <folder>.
// Each harness gets <folder>/<harness>/ with small, varied, valid inputs
// (and a few classic broken ones) for the mutator to start from.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Set once in main before the first Put; paths built while it is still empty would start at the
// file system root.
std::string root;

// Creates one level only, so the parent must exist. An existing folder is accepted, which lets Put
// call this for every file and lets the tool run again over an old corpus.
void MakeDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

// Writes one seed under root/harness. A name used twice within a harness replaces the earlier
// file, so names must differ there.
void Put(const std::string& harness, const std::string& name, const void* data, std::size_t size) {
  const std::string dir = root + "/" + harness;
  MakeDir(dir);
  std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // A failed open leaves the stream in a failed state and turns the write into a no-op, so this
  // test covers the open too.
  if (!out) {
    std::perror(name.c_str());
    std::exit(1);
  }
}

void Put(const std::string& harness, const std::string& name, const Bytes& bytes) {
  Put(harness, name, bytes.data(), bytes.size());
}

void Put(const std::string& harness, const std::string& name, const std::string& text) {
  Put(harness, name, text.data(), text.size());
}

// ---- JPEG files ------------------------------------------------------------

struct Options {
  int width = 16;
  int height = 16;
  int components = 3;                  // 1 gray, 3 colour, 4 CMYK
  // JCS_UNKNOWN keeps the file colour space that jpeg_set_defaults picks from the input.
  J_COLOR_SPACE stored = JCS_UNKNOWN;  // JCS_YCCK for a YCCK file
  int quality = 75;
  bool progressive = false;
  bool arithmetic = false;
  bool optimize = false;
  bool full444 = false;
  int restartRows = 0;
};

// Compresses a generated pattern, so equal options give equal pixels. The standard error handler
// ends the process on a fatal libjpeg error; callers get no failure value to test.
Bytes Encode(const Options& o) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0 the library allocates and grows the output itself. Both
  // variables are final only after jpeg_finish_compress, and the buffer is then ours to free.
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = static_cast<JDIMENSION>(o.width);
  c.image_height = static_cast<JDIMENSION>(o.height);
  c.input_components = o.components;
  c.in_color_space = o.components == 1 ? JCS_GRAYSCALE : o.components == 4 ? JCS_CMYK : JCS_RGB;
  // Needs in_color_space, and resets the coding parameters, so every option has to be applied
  // after it.
  jpeg_set_defaults(&c);
  // Resets the components and their sampling factors, so it must come before the 4:4:4 override.
  // The progressive scan script also depends on the colour space chosen here.
  if (o.stored != JCS_UNKNOWN) jpeg_set_colorspace(&c, o.stored);
  jpeg_set_quality(&c, o.quality, TRUE);
  if (o.progressive) jpeg_simple_progression(&c);
  c.arith_code = o.arithmetic ? TRUE : FALSE;
  c.optimize_coding = o.optimize ? TRUE : FALSE;
  c.restart_in_rows = o.restartRows;
  // The defaults subsample the chroma of a YCbCr file 2x2; factors of 1 everywhere keep all
  // components at full resolution.
  if (o.full444)
    for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(o.width) * static_cast<std::size_t>(o.components));
  while (c.next_scanline < c.image_height) {
    const unsigned y = c.next_scanline;
    // Two ramps plus a checker step of 90, wrapped to a byte, give the coder both slopes and
    // edges. Sample 3 of row 0 is 21 + 0 + 90 = 111; sample 5 of row 4 is 35 + 52 + 0 = 87.
    for (std::size_t i = 0; i < row.size(); ++i)
      row[i] = static_cast<JSAMPLE>((i * 7 + y * 13 + (i / 3 + y / 4) % 2 * 90) & 0xFF);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(buf, buf + size);
  std::free(buf);
  return out;
}

// Offset of the first marker `code` (the 0xFF byte), or 0.
std::size_t FindMarker(const Bytes& jpeg, std::uint8_t code) {
  // Starts after the two-byte SOI and hops from segment to segment. The stored length counts its
  // own two bytes but not the marker, so a segment at 2 with length 16 leads to 2 + 2 + 16 = 20.
  // Only header segments can be walked this way: entropy-coded data after SOS has no length. No
  // hit can be at 0, which frees that value to mean "not found".
  for (std::size_t i = 2; i + 3 < jpeg.size();) {
    if (jpeg[i] != 0xFF) return 0;
    if (jpeg[i + 1] == code) return i;
    i += 2 + static_cast<std::size_t>((jpeg[i + 2] << 8) | jpeg[i + 3]);
  }
  return 0;
}

void JpegSeeds() {
  const std::string h = "pipeline";
  Options o;
  Put(h, "colour", Encode(o));
  // Neither side is a multiple of the 16x16 MCU, so the right and bottom edges are padded. Options
  // carry over from seed to seed until o is reset. This baseline file is also the source of most
  // of the damaged seeds below.
  o.width = 17, o.height = 11, o.quality = 40;
  const Bytes odd = Encode(o);
  Put(h, "colour-odd", odd);
  o.progressive = true;
  Put(h, "progressive", Encode(o));
  o.progressive = false, o.optimize = true, o.full444 = true;
  Put(h, "optimized-444", Encode(o));
  o = Options{};
  o.arithmetic = true;
  Put(h, "arithmetic", Encode(o));
  o = Options{};
  // At 16x16 per MCU this is 3 MCUs across and 2 rows down, so one restart marker falls between
  // the rows.
  o.width = 40, o.height = 24, o.restartRows = 1;
  Put(h, "restart", Encode(o));
  o = Options{};
  o.components = 1, o.width = 13, o.height = 7;
  Put(h, "gray", Encode(o));
  o.progressive = true;
  Put(h, "gray-progressive", Encode(o));
  o = Options{};
  o.components = 4, o.width = 9, o.height = 8;
  Put(h, "cmyk", Encode(o));
  o.stored = JCS_YCCK;
  Put(h, "ycck", Encode(o));
  o = Options{};
  o.width = 1, o.height = 1;
  Put(h, "one-pixel", Encode(o));
  o.width = 300, o.height = 2;
  Put(h, "wide", Encode(o));

  Put(h, "truncated", Bytes(odd.begin(), odd.begin() + static_cast<std::ptrdiff_t>(odd.size() / 2)));
  // Cutting just before SOS keeps the tables and the frame header but leaves no scan and no EOI.
  if (const std::size_t sos = FindMarker(odd, 0xDA)) {
    Put(h, "header-only", Bytes(odd.begin(), odd.begin() + static_cast<std::ptrdiff_t>(sos)));
  }
  // From the marker's 0xFF byte, the frame header holds the length at +2, the sample precision at
  // +4, the height at +5 and the width at +7, both big-endian. The edits below rely on these
  // offsets.
  if (const std::size_t sof = FindMarker(odd, 0xC0)) {
    Bytes twelve = odd;
    twelve[sof + 4] = 12;
    Put(h, "precision-12", twelve);
    Bytes lossless = odd;
    lossless[sof + 1] = 0xC3;
    Put(h, "lossless", lossless);
    Bytes huge = odd;
    // Claims 65535 x 65535 pixels while the scan data still belongs to a 17x11 picture.
    huge[sof + 5] = huge[sof + 6] = huge[sof + 7] = huge[sof + 8] = 0xFF;
    Put(h, "oversized", huge);
    Bytes unknown = odd;
    // Length 4 covers itself and two payload bytes, so a reader that skips by length lands exactly
    // on the frame header.
    const std::uint8_t marker[] = {0xFF, 0xF1, 0x00, 0x04, 0x00, 0x00};
    unknown.insert(unknown.begin() + static_cast<std::ptrdiff_t>(sof), marker, marker + sizeof marker);
    Put(h, "unknown-marker", unknown);
  }
  Bytes corrupt = odd;
  // XOR with a nonzero value changes every byte it touches. The bound spares the last two bytes,
  // so the EOI marker survives.
  for (std::size_t i = corrupt.size() * 2 / 3; i < corrupt.size() - 2; i += 5) corrupt[i] ^= 0x5A;
  Put(h, "corrupt-entropy", corrupt);

  // A photo whose EXIF Orientation asks for a quarter turn: the lossless
  // move turns it upright before the operation.
  o = Options{};
  // Exactly two whole 16x16 MCUs, so a lossless turn meets no partial blocks at the edges.
  o.width = 32, o.height = 16;
  Bytes tilted = Encode(o);
  // The length 0x22 is 34: 2 for itself, 6 for the Exif signature and 26 for the TIFF data. With
  // the marker that makes the 36 bytes of this array; a change to the data must change the length
  // too.
  const std::uint8_t exif[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8,
                               0,    1,    0x01, 0x12, 0,   3,   0,   0,   0, 1, 0,   6,   0, 0,  0, 0, 0, 0};
  tilted.insert(tilted.begin() + 2, exif, exif + sizeof exif);
  Put(h, "exif-orientation-6", tilted);

  // One scan more than a decode reads, each an empty run of the first AC
  // band under a one-bit code: libjpeg reads them all without a warning.
  o = Options{};
  o.components = 1, o.progressive = true;
  Bytes scans = Encode(o);
  // Drops the EOI so that more scans can follow; it is put back after the loop.
  scans.resize(scans.size() - 2);
  const std::uint8_t table[] = {0xFF, 0xC4, 0x00, 0x14, 0x11, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0};
  scans.insert(scans.end(), table, table + sizeof table);
  const std::uint8_t scan[] = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x01, 0x01, 0x3F, 0x00, 0x00, 0x01};
  // A Huffman table stays defined until it is replaced, so the one inserted above serves all these
  // scans. They add 501 * 12 = 6012 bytes.
  for (int n = 0; n < 501; ++n) scans.insert(scans.end(), scan, scan + sizeof scan);
  scans.insert(scans.end(), {0xFF, 0xD9});
  Put(h, "scan-limit", scans);
  Put(h, "text", std::string("this is not a picture\n"));
}

// ---- the text-based harnesses -------------------------------------------

// The layout FuzzedDataProvider reads: strings cut by a backslash followed by
// any other byte (a doubled backslash stands for one), then the rest.
std::string Field(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    // Undoubled, a backslash in the text would end the string early and shift every later field.
    if (c == '\\') out += '\\';
  }
  return out + "\\|";
}

void ProfileSeeds() {
  const std::string h = "profile";
  const std::string ini =
      "[ABOUT]\r\nAbout=Convert JPG-files (console application)\r\nEXE=plorix.exe\r\n"
      "[OPERATION_LAST]\r\nStart=\r\nFinish=\r\nOperation=FLIP_HORZ\r\nMask=*.jpg\r\n"
      "[JPG]\r\nCompressionQuality=70\r\n[SAVE]\r\nYesAddOperToFileName=1\r\nYesOverwrite=0\r\n";
  // The text after the last field is the rest of the input, so it goes in unescaped. This key is
  // present with the value 0, so 1 is a real change.
  Put(h, "replace", Field("SAVE") + Field("YesOverwrite") + Field("1") + ini);
  Put(h, "new-key", Field("JPG") + Field("Progressive") + Field("0") + ini);
  Put(h, "new-section", Field("EXTRA") + Field("Key") + Field("some value") + ini);
  Put(h, "case", Field("save") + Field("yesoverwrite") + Field("-1") + ini);
  // Bare LF line ends, both kinds of quotes, a section repeated in another case and a header with
  // no closing bracket, all in one input.
  Put(h, "lf-quotes",
      Field("A") + Field("k") + Field("v") + "[a]\n k = \"quoted\" \n\tx=' y '\n[A]\nk=second\n[b\nno=end");
  Put(h, "empty", Field("S") + Field("K") + Field("V"));
  Put(h, "no-eol", Field("S") + Field("K") + Field("V") + "[S]\r\nA=1");
}

void TextSeeds() {
  const std::string h = "text";
  const char* texts[] = {"12",          "+12",       "-12",        "012",        "$1F",
                         "x1F",         "0x1F",      "0X1f",       "-$1F",       "1.5",
                         "12abc",       "1 2",       "2147483647", "2147483648", "-2147483648",
                         "-2147483649", "$FFFFFFFF", "$100000000", "$000000001", "-",
                         "$",           "",          "  70  ",     "\t5",        "\xC0\xDF\xE0\xEF\xF0\xFF\xA8\xB8",
                         "'\"*.jpg\" '"};
  // Seeds are named by position, so an entry added in the middle renames all those after it.
  int n = 0;
  for (const char* t : texts) {
    std::string seed = t;
    // The explicit length keeps the three zero bytes; built from the literal alone, the string
    // would stop after the first byte.
    seed += std::string("\x46\x00\x00\x00", 4);  // default 70, read from the end
    Put(h, "seed-" + std::to_string(n++), seed);
  }
}

void NameSeeds() {
  const std::string h = "names";
  const char* pairs[][2] = {{"*.jpg", "photo.jpg"},
                            {"*.*", "noext"},
                            {"?.jpg", "\xD0\xB9.jpg"},
                            {"a*b*c", "aXbYbc"},
                            {"*", ".hidden"},
                            {"IMG_????.JPG", "img_0001.jpg"},
                            {"*~FLIP_HORZ*", "a~FLIP_HORZ.jpg"},
                            {"x", "dir/sub.d/file"},
                            {"\xC3*x", "\xC3\xA9x"},
                            {"*.jpg", "my.pics/a"}};
  int n = 0;
  for (const auto& p : pairs) {
    // The names harness tests bit 0x10 for adding the operation to the name and 0x20 for a second
    // taken name: 0x00 sets neither, 0x17 only the first, 0xA9 only the second.
    for (std::uint8_t flags : {0x00, 0x17, 0xA9}) {
      // The flag byte goes last because FuzzedDataProvider takes integers from the end of the
      // input, while the pattern is read from the front.
      Put(h, "seed-" + std::to_string(n++), Field(p[0]) + p[1] + std::string(1, static_cast<char>(flags)));
    }
  }
}

// ---- batches for the scheduler -------------------------------------------

// Plans of batches (threads, budget, then a few bytes per file); any bytes
// make a plan, these only start the search from batches of some length.
void OrderedSeeds() {
  const std::string h = "ordered";
  // Fixed start, so every run writes the same plans. The state carries on from one plan to the
  // next, so a longer plan does not just extend a shorter one.
  std::uint32_t state = 12345;
  for (int seed = 0; seed < 8; ++seed) {
    Bytes plan;
    // Lengths run from 8 to 92 bytes. The ordered harness spends four bytes on the batch and two
    // to four on each file, so 8 bytes describe one or two files and 92 at least 22. Once the data
    // runs out, it reads the minimum of each range.
    const std::size_t length = 8 + static_cast<std::size_t>(seed) * 12;
    for (std::size_t i = 0; i < length; ++i) {
      state = state * 1664525u + 1013904223u;
      // The high byte is used because the low bits of such a generator repeat after short periods.
      plan.push_back(static_cast<std::uint8_t>(state >> 24));
    }
    Put(h, "plan" + std::to_string(seed), plan);
  }
}

// ---- EXIF blocks -------------------------------------------------------------

// A TIFF block as cameras write it: IFD0 with the Orientation and the Exif
// IFD, the pixel dimensions, a maker note, IFD1 and a JPEG thumbnail at the
// end. Input of the exif harness: a choice byte, then the block.
Bytes ExifBlock(bool bigEndian, int orientation, const Bytes& thumbnail) {
  Bytes b;
  const auto u16 = [&](unsigned v) {
    if (bigEndian)
      b.insert(b.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
    else
      b.insert(b.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
  };
  const auto u32 = [&](std::uint32_t v) {
    if (bigEndian) {
      u16(v >> 16);
      u16(v & 0xFFFF);
    } else {
      u16(v & 0xFFFF);
      u16(v >> 16);
    }
  };
  // Writes one 12-byte IFD entry. A SHORT sits in the first two bytes of the value field in either
  // byte order; written as a big-endian 32-bit number, orientation 6 would read back as 0.
  const auto entry = [&](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
    u16(tag);
    u16(type);
    u32(count);
    if (type == 3) {
      u16(value);
      u16(0);
    } else {
      u32(value);
    }
  };
  b.insert(b.end(), bigEndian ? std::initializer_list<std::uint8_t>{'M', 'M', 0, 42}
                              : std::initializer_list<std::uint8_t>{'I', 'I', 42, 0});
  u32(8);
  // IFD0 at 8: two entries, then IFD1's offset.
  const std::uint32_t exifAt = 8 + 2 + 24 + 4;
  // Offsets count from the start of the block and must match the order of the writes below: Exif
  // IFD at 38, note at 80, IFD1 at 88, thumbnail at 118. An IFD takes 2 + 12 per entry + 4 bytes,
  // so adding an entry means changing the 24 or 36 here and the count written before the entries.
  const std::uint32_t noteAt = exifAt + 2 + 36 + 4;
  const std::uint32_t ifd1At = noteAt + 8;
  const std::uint32_t thumbAt = ifd1At + 2 + 24 + 4;
  u16(2);
  entry(0x0112, 3, 1, static_cast<std::uint32_t>(orientation));
  entry(0x8769, 4, 1, exifAt);
  u32(ifd1At);
  u16(3);
  // Eight bytes do not fit the four-byte value field, so the entry holds an offset instead.
  entry(0x927C, 7, 8, noteAt);
  entry(0xA002, 4, 1, 16);
  entry(0xA003, 3, 1, 16);
  u32(0);
  b.insert(b.end(), {'N', 'O', 'T', 'E', 0, 1, 2, 3});
  u16(2);
  entry(0x0201, 4, 1, thumbAt);
  entry(0x0202, 4, 1, static_cast<std::uint32_t>(thumbnail.size()));
  u32(0);
  // Last in the block, so its size shifts no offset.
  b.insert(b.end(), thumbnail.begin(), thumbnail.end());
  return b;
}

void ExifSeeds() {
  const std::string h = "exif";
  Options small;
  small.width = 8;
  small.height = 6;
  const Bytes thumbnail = Encode(small);
  int n = 0;
  // 2 * 4 * 4 = 32 files, the choice byte varying fastest: big-endian, orientation 8, choice 0x13
  // is 16 + 8 + 1, block-25.
  for (const bool big : {false, true})
    for (const int orientation : {1, 6, 8, 3})
      for (const std::uint8_t choice : {0x00, 0x13, 0x4A, 0xC5}) {
        // Braces make a vector holding this one byte; parentheses would make one of that many
        // zeros.
        Bytes input{choice};
        const Bytes block = ExifBlock(big, orientation, thumbnail);
        input.insert(input.end(), block.begin(), block.end());
        Put(h, "block-" + std::to_string(n++), input);
      }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  root = argv[1];
  // Put creates only the harness folder, so the root has to exist first. The seed groups write to
  // separate folders and can run in any order.
  MakeDir(root);
  JpegSeeds();
  ProfileSeeds();
  TextSeeds();
  NameSeeds();
  OrderedSeeds();
  ExifSeeds();
  return 0;
}
