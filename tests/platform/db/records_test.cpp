// Display and data records: their encoding round trip, the refusal of damaged
// or hostile bytes, and record equality.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/db/pellan_records.h"
#include "platform/db/record_codec.h"

using namespace Pellan;
using Pellan::detail::DecodeRecord;
using Pellan::detail::EncodeRecord;

namespace {

TextDataQrl Text(const char* s) { return TextDataQrl{s, 10, -20, 8, 3, 0x1000005, "12", 7}; }

LabelDataQrl Label() {
  LabelDataQrl l;
  l.text = Text("N$1");
  l.visibility = eVisibilityValueBelow;
  l.segment = (5 << 16) | 2;
  l.style = 3;
  l.flag = 1;
  l.index = Index::Make(eObjPin, 4, 9);
  return l;
}

ListSegmentsQrl Segments() {
  ListSegmentsQrl s;
  s.joints = {{0, 0, Index()}, {100, 0, Index::Make(eObjPin, 1, 2)}, {100, -50, Index::Make(eObjComp, 3, 2)}};
  s.segments = {{0, 1}, {1, 2}};
  return s;
}

NetDataQrl Net() {
  NetDataQrl n;
  n.style = {2, 0x1000000, 14, 3};
  n.segments = Segments();
  n.name = "CLK|CLK_A,CLK_B";
  n.label = Label();
  n.id = 17;
  n.joinedNames = {"CLK_A", "", "CLK_B"};
  n.joinedNets = {Index::Make(eObjQrlNet, 8, 4)};
  return n;
}

template <class R>
void ExpectRoundTrip(const R& record) {
  const std::string bytes = EncodeRecord(record);
  R back;
  ASSERT_TRUE(DecodeRecord(bytes, back));
  EXPECT_TRUE(back == record);
  EXPECT_EQ(EncodeRecord(back), bytes);
  // Every shorter prefix and any trailing byte are refused, and a refused
  // decode leaves the record as it was.
  for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(DecodeRecord(bytes.substr(0, n), back)) << n;
  EXPECT_FALSE(DecodeRecord(bytes + '\0', back));
  EXPECT_TRUE(back == record);
}

}  // namespace

TEST(DbRecords, EveryKindRoundTrips) {
  ExpectRoundTrip(LineDataQrl{{1, 0x1ABCDEF, 2, 0}, {{0, 0}, {10, 0}, {10, 10}}});
  ExpectRoundTrip(RectDataQrl{{0, -1, 31, 5}, -5, -6, 70, 80});
  ExpectRoundTrip(CircleDataQrl{{}, 1, 2, 300});
  ExpectRoundTrip(ArcDataQrl{{}, 0, 0, 10, 10, 20, 0});
  ExpectRoundTrip(Text("VALUE"));
  ExpectRoundTrip(AttrDataQrl{Text("REFDES"), eVisibilityBoth, -1, 0, 0, 12582920});
  ExpectRoundTrip(Label());
  ExpectRoundTrip(CompDataQrl{-100, 2540, 6, 1.5f, 42});
  ExpectRoundTrip(Net());
  ExpectRoundTrip(BusDataQrl{{}, Segments(), {"D0", "D1"}, {Index::Make(eObjNet, 1, 3), Index()}, 9});
  ExpectRoundTrip(PinDataQrl{{}, 0, 30, 0, 0, 2, 1, 4});
  ExpectRoundTrip(CompDefDataQrl{10, 40, 30, 20});
  ExpectRoundTrip(BlockDataQrl{4, 0, 0, 1100000, 850000});
  ExpectRoundTrip(ListT<ListT<String>>{{"GND", "VSS"}, {}, {"VCC"}});
  ExpectRoundTrip(NetDataQrl{});  // every list empty, texts empty
  // A text longer than twice what the writer had room for.
  ExpectRoundTrip(AttrDataQrl{Text(std::string(1000, 'v').c_str()), eVisibilityValue, 0, 0, 0, 0});
}

// Random runs of values, texts of every length among them, written and read
// back: what the writer makes room for ahead never loses or shifts a byte.
TEST(DbRecords, RandomValuesReadBackAsWritten) {
  uint64_t seed = 99;
  auto next = [&seed] { return seed = seed * 6364136223846793005ull + 1442695040888963407ull; };
  for (int turn = 0; turn < 300; ++turn) {
    detail::RecordWriter writer{uint8_t(turn)};
    std::vector<std::pair<int, uint64_t>> values;  // kind, value
    std::vector<std::string> texts;
    const int count = int(next() % 40);
    for (int i = 0; i < count; ++i) {
      const int kind = int(next() >> 62);
      const uint64_t value = next();
      values.emplace_back(kind, value);
      if (kind == 0) writer.U8(uint8_t(value));
      if (kind == 1) writer.U32(uint32_t(value));
      if (kind == 2) writer.I64(int64_t(value));
      if (kind == 3) {
        texts.emplace_back(size_t(value % 300), char('a' + value % 26));
        writer.Text(texts.back());
      }
    }
    const std::string bytes = writer.Take();
    detail::RecordReader reader(bytes);
    uint8_t format = 0;
    ASSERT_TRUE(reader.Format(format));
    ASSERT_EQ(format, uint8_t(turn));
    size_t text = 0;
    for (const auto& [kind, value] : values) {
      uint8_t u8 = 0;
      uint32_t u32 = 0;
      int64_t i64 = 0;
      std::string t;
      bool same = false;
      if (kind == 0) same = reader.U8(u8) && u8 == uint8_t(value);
      if (kind == 1) same = reader.U32(u32) && u32 == uint32_t(value);
      if (kind == 2) same = reader.I64(i64) && i64 == int64_t(value);
      if (kind == 3) same = reader.Text(t) && t == texts[text++];
      ASSERT_TRUE(same) << "turn " << turn << ", kind " << kind;
    }
    EXPECT_TRUE(reader.AtEnd()) << turn;
  }
}

TEST(DbRecords, DamagedBytesAreRefused) {
  const std::string net = EncodeRecord(Net());
  NetDataQrl out;

  std::string other = net;
  other[0] = 2;  // a format this code does not write
  EXPECT_FALSE(DecodeRecord(other, out));
  EXPECT_FALSE(DecodeRecord(EncodeRecord(BusDataQrl{}), out));  // another kind

  // A segment that refers past the joint list.
  NetDataQrl bad = Net();
  bad.segments.segments.Add({0, 3});
  EXPECT_FALSE(DecodeRecord(EncodeRecord(bad), out));
  bad.segments.segments.Items().back().first = -1;
  EXPECT_FALSE(DecodeRecord(EncodeRecord(bad), out));

  // A count far beyond the bytes that follow is refused before anything is
  // allocated for it.
  std::string huge = EncodeRecord(LineDataQrl{});
  huge.replace(huge.size() - 4, 4, std::string("\xff\xff\xff\x7f", 4));
  LineDataQrl line;
  EXPECT_FALSE(DecodeRecord(huge, line));
  EXPECT_TRUE(line.points.empty());
}

TEST(DbRecords, SegmentsCompareByTheJointsTheyJoin) {
  ListSegmentsQrl a = Segments();
  ListSegmentsQrl b = a;
  EXPECT_TRUE(a == b);
  b.joints[2].index = Index();
  EXPECT_FALSE(a == b);

  // Joints that are equal by value make their segments equal.
  ListSegmentsQrl twins;
  twins.joints = {{5, 5, Index()}, {5, 5, Index()}, {9, 9, Index()}};
  twins.segments = {{0, 2}};
  ListSegmentsQrl other = twins;
  other.segments = {{1, 2}};
  EXPECT_TRUE(twins == other);

  LabelDataQrl l = Label();
  LabelDataQrl m = l;
  m.flag = 0;
  EXPECT_FALSE(l == m);
}
