// Portable binary files: the header written and checked, byte-order and size
// conversion on reading (widening, narrowing and what does not fit), strings,
// positions, handle checks and the runtime catalogue's own failures.
#include "runtime/kzdufs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/kzerr.h"
#include "runtime/zvstream.h"

namespace {

namespace fs = std::filesystem;

// Each test works in a temporary directory of its own, so file names may repeat between tests.
// Write replaces a file of the same name, which lets the loops below reuse one name as long as the
// previous handle is closed.
class KzDufs : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so it needs this writable string rather
    // than a literal; the changed string is then the directory name.
    std::string templ = (fs::temp_directory_path() / "kzdufsXXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override {
    // The overload with an error code keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Write(const std::string& name, const std::vector<unsigned char>& bytes) const {
    // The stream is a temporary that dies at the end of this statement, which flushes and closes
    // the file before its path is handed to a reader.
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return Path(name);
  }
  std::vector<unsigned char> Bytes(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    // Stream buffer iterators skip no white space, so the bytes come back exactly as stored.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string dir_;
};

// Number and class of what the body raised (0 when it completed).
struct DufsRaised {
  int number = 0;
  int errClass = 0;
  int severity = -1;
  std::string text;
};

// Runs the body under a frame that catches all classes and turns a raise into plain values. A
// severity of -1 means nothing was raised, since 0 is a real severity.
template <typename Body>
DufsRaised Catch(Body&& body) {
  DufsRaised r;
  kzErrCatch frame(KZ_ERR_ALL);
  if (!frame.Run(body)) {
    // Everything is copied before Swallow, which releases the raised error objects and restores
    // the previous current error.
    r.number = kzErrNumber(kzErrCurrent.error);
    r.errClass = kzErrCurrent.errClass;
    r.severity = kzErrGetSeverity(kzErrCurrent.error);
    r.text = kzErrText(kzErrCurrent.error) ? kzErrText(kzErrCurrent.error) : "";
    frame.Swallow();
  }
  return r;
}

TEST_F(KzDufs, WrittenFileReadsBackWithoutConversion) {
  kzDufsBID* w = kzDufsBFopen(Path("data.bin").c_str(), "w");
  ASSERT_NE(w, nullptr);
  int32_t ints[2] = {-7, 0x01020304};
  int16_t shorts[1] = {-300};
  double pi = 3.25;
  EXPECT_EQ(kzDufsBTell(w), 0);
  EXPECT_EQ(kzDufsBWrite(w, ints, 2, 4), 2);
  EXPECT_EQ(kzDufsBWrite(w, shorts, 1, 2), 1);
  EXPECT_EQ(kzDufsBWrite(w, &pi, 1, 8), 1);
  EXPECT_EQ(kzDufsBWriteString(w, ""), 1);
  EXPECT_EQ(kzDufsBWriteString(w, nullptr), 1);
  EXPECT_EQ(kzDufsBWriteString(w, std::string(255, 'x').c_str()), 1);
  // Positions leave out the two header bytes. The numbers take 8 + 2 + 8 bytes; each string takes
  // one length byte plus its characters and no terminator, so 1, 1 and 256, together 276.
  EXPECT_EQ(kzDufsBTell(w), 8 + 2 + 8 + 1 + 1 + 256);
  EXPECT_EQ(kzDufsBClose(w), 0);

  std::vector<unsigned char> bytes = Bytes("data.bin");
  // Stops the test before the fixed indexes below could run past a short file. Data starts at
  // index 2, behind the two header bytes.
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes[0], 0x01);
  EXPECT_EQ(bytes[1], 0x84);
  EXPECT_EQ(bytes[2], 0xF9);  // -7, least significant byte first

  kzDufsBID* r = kzDufsBFopen(Path("data.bin").c_str(), "r");
  ASSERT_NE(r, nullptr);
  // The file was written with this machine's own layout, so reading needs no conversion.
  EXPECT_EQ(r->convert, 0);
  EXPECT_EQ(r->mode, 1);
  int32_t ints_in[2] = {};
  int16_t short_in = 0;
  double pi_in = 0;
  char text[257];
  EXPECT_EQ(kzDufsBRead(r, ints_in, 2, kzDufsInt, 1), 2);
  EXPECT_EQ(ints_in[0], -7);
  EXPECT_EQ(ints_in[1], 0x01020304);
  EXPECT_EQ(kzDufsBRead(r, &short_in, 1, kzDufsShort, 1), 1);
  EXPECT_EQ(short_in, -300);
  EXPECT_EQ(kzDufsBRead(r, &pi_in, 1, kzDufsDouble, 0), 1);
  EXPECT_EQ(pi_in, 3.25);
  // The null string was stored like the empty one, so both read back as empty.
  for (const char* expected : {"", ""}) {
    // The filler shows that the reader stores the terminator itself even when no characters follow
    // the length byte.
    std::memset(text, '?', sizeof text);
    EXPECT_EQ(kzDufsBRead(r, text, 1, kzDufsString, 0), 1);
    EXPECT_STREQ(text, expected);
  }
  EXPECT_EQ(kzDufsBRead(r, text, 1, kzDufsString, 0), 1);
  EXPECT_EQ(std::string(text), std::string(255, 'x'));
  EXPECT_EQ(kzDufsBRead(r, text, 1, kzDufsString, 0), 0);  // end of file

  EXPECT_EQ(kzDufsBSeek(r, 4, SEEK_SET), 0);  // from the data, not the file
  // Position 4 is the second int. It can be read as a long because both take 4 bytes in this
  // layout and in memory.
  EXPECT_EQ(kzDufsBRead(r, ints_in, 1, kzDufsLong, 1), 1);
  EXPECT_EQ(ints_in[0], 0x01020304);
  EXPECT_EQ(kzDufsBRewind(r), 0);
  EXPECT_EQ(kzDufsBTell(r), 0);
  EXPECT_EQ(kzDufsBRead(r, ints_in, 1, 8, 1), 0);  // types above 7 read nothing
  EXPECT_EQ(kzDufsBTell(r), 0);
  EXPECT_EQ(kzDufsBRead(r, ints_in, 1, kzDufsByte, 0), 1);
  EXPECT_EQ(kzDufsBTell(r), 1);
  EXPECT_NE(kzDufsBStream(r), nullptr);
  EXPECT_EQ(kzDufsBClose(r), 0);
}

TEST_F(KzDufs, ReadingConvertsOrderAndSize) {
  // One element per file, behind version byte 1 and the layout byte. The sign flag decides both
  // widening and fit: FE FF as a 2-byte long gives -2 signed but 65534 unsigned. An 8-byte 2^31 is
  // too large for a signed 32-bit element and raises, while unsigned it fits as 0x80000000, which
  // int32_t shows as INT32_MIN. 70 11 01 00 is 70000, beyond the 32767 of a short.
  struct Case {
    const char* what;
    unsigned char layout;
    std::vector<unsigned char> data;
    int type, sign;
    int64_t expected;  // as the memory element (int16 or int32) holds it
    int raised;        // 1320 when the value does not fit
  } cases[] = {
      {"MSB-first int", 0x85, {1, 2, 3, 4}, kzDufsInt, 0, 0x01020304, 0},
      {"MSB-first short", 0x85, {0xFF, 0xFE}, kzDufsShort, 1, -2, 0},
      {"8-byte long -5 signed", 0x88, {0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kzDufsLong, 1, -5, 0},
      {"8-byte long -5 unsigned", 0x88, {0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kzDufsLong, 0, 0, 1320},
      {"8-byte long 2^31 signed", 0x88, {0, 0, 0, 0x80, 0, 0, 0, 0}, kzDufsLong, 1, 0, 1320},
      {"8-byte long 2^31 unsigned", 0x88, {0, 0, 0, 0x80, 0, 0, 0, 0}, kzDufsLong, 0, INT32_MIN, 0},
      {"8-byte enum MSB first", 0x89, {0, 0, 0, 0, 0, 0, 0, 7}, kzDufsEnum, 1, 7, 0},
      {"4-byte short 70000", 0x94, {0x70, 0x11, 0x01, 0x00}, kzDufsShort, 1, 0, 1320},
      {"4-byte short -2", 0x94, {0xFE, 0xFF, 0xFF, 0xFF}, kzDufsShort, 1, -2, 0},
      {"2-byte long signed", 0x80, {0xFE, 0xFF}, kzDufsLong, 1, -2, 0},
      {"2-byte long unsigned", 0x80, {0xFE, 0xFF}, kzDufsLong, 0, 65534, 0},
      {"8-byte int MSB first", 0x87, {0, 0, 0, 0, 0, 0, 1, 0}, kzDufsInt, 0, 256, 0},
      {"16-byte long", 0x8C, {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kzDufsLong, 1, 9, 0},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> bytes = {1, c.layout};
    bytes.insert(bytes.end(), c.data.begin(), c.data.end());
    std::string path = Write("conv.bin", bytes);
    kzDufsBID* f = kzDufsBFopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr) << c.what;
    unsigned char out[8] = {};
    // Starts at a value no read returns here, so a count of 1 must come from the call.
    int n = -1;
    DufsRaised r = Catch([&] { n = kzDufsBRead(f, out, 1, c.type, c.sign); });
    EXPECT_EQ(r.number, c.raised) << c.what;
    if (!c.raised) {
      EXPECT_EQ(n, 1) << c.what;
      int64_t value;
      // The reader fills memory-sized elements: 2 bytes for a short, 4 for the int, long and enum
      // cases. memcpy takes out just that many without aliasing the byte buffer.
      if (c.type == kzDufsShort) {
        int16_t v;
        std::memcpy(&v, out, 2);
        value = v;
      } else {
        int32_t v;
        std::memcpy(&v, out, 4);
        value = v;
      }
      EXPECT_EQ(value, c.expected) << c.what;
    } else {
      EXPECT_EQ(r.errClass, kzErrClassFailed) << c.what;
    }
    // The handle outlives a raised conversion error, so both paths close it here.
    kzDufsBClose(f);
  }
}

TEST_F(KzDufs, ReversedDoublesAndShortReads) {
  double d = -1.5;
  unsigned char le[8];
  std::memcpy(le, &d, 8);
  std::vector<unsigned char> bytes = {1, 0x85};
  // Pushes the host's bytes last to first, which on a little-endian host gives the MSB-first order
  // that layout 0x85 announces.
  for (int i = 7; i >= 0; --i) bytes.push_back(le[i]);
  bytes.insert(bytes.end(), {0, 0, 0, 1, 0, 0});  // one whole int, then 2 of 4 bytes
  kzDufsBID* f = kzDufsBFopen(Write("d.bin", bytes).c_str(), "r");
  ASSERT_NE(f, nullptr);
  double in = 0;
  EXPECT_EQ(kzDufsBRead(f, &in, 1, kzDufsDouble, 0), 1);
  EXPECT_EQ(in, -1.5);
  int32_t ints[2] = {};
  // Two ints are asked for but the result counts whole elements only, so the trailing 2 bytes add
  // nothing.
  EXPECT_EQ(kzDufsBRead(f, ints, 2, kzDufsInt, 0), 1);
  EXPECT_EQ(ints[0], 1);
  kzDufsBClose(f);

  // A string whose length byte promises more than the file holds.
  f = kzDufsBFopen(Write("s.bin", {1, 0x84, 5, 'a', 'b'}).c_str(), "r");
  ASSERT_NE(f, nullptr);
  char text[256];
  // The string is incomplete and counts as 0 elements, yet the characters that were there are
  // stored and terminated.
  EXPECT_EQ(kzDufsBRead(f, text, 1, kzDufsString, 0), 0);
  EXPECT_STREQ(text, "ab");
  kzDufsBClose(f);

  // Same for a size-converted element cut short.
  f = kzDufsBFopen(Write("l.bin", {1, 0x88, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0}).c_str(), "r");
  ASSERT_NE(f, nullptr);
  // One whole 8-byte long is followed by 2 of the next 8 bytes, so the count is 1.
  EXPECT_EQ(kzDufsBRead(f, ints, 2, kzDufsLong, 0), 1);
  EXPECT_EQ(ints[0], 1);
  kzDufsBClose(f);
}

TEST_F(KzDufs, HeaderAndModeChecks) {
  // Bad header contents raise the failed class; an unsupported mode raises the precondition class,
  // since there the caller is at fault and the header is good.
  struct Case {
    std::vector<unsigned char> header;
    const char* mode;
    int raised, errClass;
  } cases[] = {
      {{2, 0x84}, "r", 1300, kzErrClassFailed},
      {{1, 0x04}, "r", 1301, kzErrClassFailed},
      {{1, 0xA4}, "r", 1302, kzErrClassFailed},  // 8-byte pointers
      {{1, 0xC4}, "r", 1302, kzErrClassFailed},  // 16-byte doubles
      {{1, 0x84}, "r+", 1306, kzErrClassPrecondition},
  };
  for (const Case& c : cases) {
    std::string path = Write("h.bin", c.header);
    DufsRaised r = Catch([&] { kzDufsBFopen(path.c_str(), c.mode); });
    EXPECT_EQ(r.number, c.raised);
    EXPECT_EQ(r.errClass, c.errClass);
    EXPECT_TRUE(fs::exists(path)) << "a file opened for reading is never removed";
  }
  // A header cut short and a file that cannot be opened return null without raising, unlike a
  // complete header with wrong contents.
  EXPECT_EQ(kzDufsBFopen(Write("short.bin", {1}).c_str(), "r"), nullptr);
  EXPECT_EQ(kzDufsBFopen(Path("missing.bin").c_str(), "r"), nullptr);
  EXPECT_EQ(kzDufsBFopen(Path("nodir/x.bin").c_str(), "w"), nullptr);
}

TEST_F(KzDufs, BadHandlesAndArguments) {
  EXPECT_EQ(Catch([] { kzDufsBFopen(nullptr, "r"); }).number, 1311);
  EXPECT_EQ(Catch([] { kzDufsBFopen("x", nullptr); }).number, 1311);
  EXPECT_EQ(Catch([] { kzDufsBOpenStream(nullptr, "r"); }).number, 1311);
  DufsRaised r = Catch([] { kzDufsBRead(nullptr, nullptr, 1, 0, 0); });
  EXPECT_EQ(r.number, 1310);
  EXPECT_EQ(r.errClass, kzErrClassPrecondition);
  // A zeroed handle is not null but still fails the handle check, with the same number as a null
  // one.
  kzDufsBID fake{};
  EXPECT_EQ(Catch([&] { kzDufsBClose(&fake); }).number, 1310);

  kzDufsBID* w = kzDufsBFopen(Path("long.bin").c_str(), "w");
  ASSERT_NE(w, nullptr);
  // One length byte can say at most 255, so 256 characters are refused. The check comes before any
  // output, which leaves the position at 0.
  r = Catch([&] { kzDufsBWriteString(w, std::string(256, 'y').c_str()); });
  EXPECT_EQ(r.number, 1312);
  EXPECT_EQ(r.errClass, kzErrClassPrecondition);
  EXPECT_EQ(kzDufsBTell(w), 0);  // nothing written
  kzDufsBClose(w);
}

TEST_F(KzDufs, OpenStreamLeavesAFailedStreamToTheCaller) {
  std::string path = Write("s.bin", {1, 0x84, 0x2A, 0, 0, 0});
  FILE* s = zvFopen(path.c_str(), "rb");
  ASSERT_NE(s, nullptr);
  // Without the rewind the header would be read from the second byte, and 0x84 would be taken for
  // the version.
  zvFgetc(s);  // reading rewinds first
  kzDufsBID* f = kzDufsBOpenStream(s, "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->path, nullptr);
  int32_t v = 0;
  EXPECT_EQ(kzDufsBRead(f, &v, 1, kzDufsInt, 0), 1);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(kzDufsBClose(f), 0);  // closes the stream

  s = zvFopen(Write("bad.bin", {1}).c_str(), "rb");
  ASSERT_NE(s, nullptr);
  // A failed open must not close the stream, because the caller closes it next; after a successful
  // open kzDufsBClose does that.
  EXPECT_EQ(kzDufsBOpenStream(s, "r"), nullptr);
  EXPECT_EQ(zvFclose(s), 0);  // still open, still the caller's
}

TEST_F(KzDufs, RuntimeCatalogueFailuresAreFatal) {
  // The catalogue that would explain the number is the one failing.
  std::string path = Write("KZLIB.Kmb", {2, 0x84});
  // These header bytes raise 1300 under other names. Here the file name turns the failure into a
  // fatal 1008 that carries 1300 only in its text, and the mixed case of the name does not prevent
  // the match.
  DufsRaised r = Catch([&] { kzDufsBFopen(path.c_str(), "r"); });
  EXPECT_EQ(r.number, 1008);
  EXPECT_EQ(r.severity, kzSevFatal);
  EXPECT_EQ(r.errClass, kzErrClassFailed);
  EXPECT_EQ(r.text,
            "KZLIB Error 1008: Error 1300 occured while trying to open or read the binary message "
            "file kzlib.kmb!\n");
}

}  // namespace
