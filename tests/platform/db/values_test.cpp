// Value types of the design database: Index layout, sets, attribute lists,
// and the record encoding's refusal of damaged bytes.
#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/db/pellan_types.h"
#include "platform/db/record_codec.h"
#include "platform/db/row_text.h"
#include "platform/db/stable_map.h"

using namespace Pellan;

TEST(DbValues, IndexLayout) {
  Index i = Index::Make(eObjComp, 7, 5);
  EXPECT_EQ(i.ToUInt64(), 0x0700000700000005u);
  EXPECT_EQ(i.GetType(), eObjComp);
  EXPECT_EQ(i.GetSerial(), 7u);
  EXPECT_EQ(i.GetContainer(), 5u);
  EXPECT_EQ(i.GetFirstWord(), 5u);                       // the container number
  EXPECT_EQ(i.GetSecondWord() & Index::kMaxSerial, 7u);  // the serial
  EXPECT_LT(Index::Make(eObjNet, 2, 9), Index::Make(eObjNet, 3, 1));
  EXPECT_LT(GIndex(1, Index(9)), GIndex(2, Index(1)));
}

TEST(DbValues, BitContainerHoldsValuesAsBits) {
  BitContainerT<EBlockType> types{eBlockTypeSchematic, eBlockTypeSheets};
  EXPECT_EQ(types.GetBits(), 0x102u);
  EXPECT_TRUE(types.Contains(eBlockTypeSheets));
  types.Remove(eBlockTypeSheets);
  types.Add(EBlockType(64));  // out of range: ignored
  EXPECT_EQ(types.GetValues(), std::vector<EBlockType>{eBlockTypeSchematic});
  EXPECT_TRUE((BitContainerT<ECompType>{eCompTypeArray}).Intersects(BitContainerT<ECompType>::FromBits(0x100000)));
}

TEST(DbValues, UniqueKeepsOneEntryPerName) {
  struct Case {
    bool ignoreCase, keepLast;
    std::vector<std::string> expected;
  };
  for (const Case& k : {Case{false, false, {"A=1/2", "a=3/3", "B=4/2"}}, Case{false, true, {"A=5/3", "a=3/3", "B=4/2"}},
                        Case{true, true, {"A=5/3", "B=4/2"}}, Case{true, false, {"A=1/2", "B=4/2"}}}) {
    ListAttribute list{{"A", "1", eAttrType2}, {"a", "3", eAttrType3}, {"B", "4", eAttrType2}, {"A", "5", eAttrType3}};
    list.Unique(k.ignoreCase, k.keepLast);
    std::vector<std::string> got;
    for (const Attribute& a : list) got.push_back(a.name + "=" + a.value + "/" + std::to_string(a.type));
    EXPECT_EQ(got, k.expected) << k.ignoreCase << k.keepLast;
  }
}

TEST(DbValues, TextListsRoundTripAndDamagedBytesAreRefused) {
  using detail::DecodeTextList;
  using detail::EncodeTextList;
  const std::vector<std::string> texts{"R1__0", "", std::string("a\0b", 3)};
  std::string bytes = EncodeTextList(texts);
  std::vector<std::string> back;
  ASSERT_TRUE(DecodeTextList(bytes, back));
  EXPECT_EQ(back, texts);
  EXPECT_EQ(EncodeTextList({}), "");
  ASSERT_TRUE(DecodeTextList("", back));
  EXPECT_TRUE(back.empty());

  std::string hugeCount = bytes;
  hugeCount[1] = char(0xFF);
  std::string longText = bytes;
  longText[5] = char(0x7F);
  for (const std::string& bad : {bytes.substr(0, bytes.size() - 1), bytes + "x", std::string("\x02") + bytes.substr(1),
                                 hugeCount, longText, std::string("\x01", 1), std::string("\x01\0\0\0\0", 5)}) {
    back = {"stale"};
    EXPECT_FALSE(DecodeTextList(bad, back));
    EXPECT_TRUE(back.empty());
  }
}

// A value as large as the row cache's: past the first megabyte its chunks
// come from large blocks.
struct Wide {
  std::string text;
  char room[224];
};
std::string& TextOf(std::string& value) { return value; }
std::string& TextOf(Wide& value) { return value.text; }
const std::string& TextOf(const std::string& value) { return value; }
const std::string& TextOf(const Wide& value) { return value.text; }

// The map against the standard map, through many adds and removals (removed
// slots, reused places, growth, now and then every value of a kind at once)
// among 2^keyBits keys: the same contents, and a value keeps its address
// while it stays.
template <class V>
void CheckStableMap(int keyBits, int steps) {
  detail::StableMap<V> map;
  std::unordered_map<uint64_t, std::string> model;
  std::unordered_map<uint64_t, const V*> where;
  uint64_t seed = 12345;
  auto next = [&seed] { return seed = seed * 6364136223846793005ull + 1442695040888963407ull; };
  const auto key = [&] { return Index::Make(eObjPin, uint32_t(next() >> (64 - keyBits)), 3).ToUInt64(); };
  for (int step = 0; step < steps; ++step) {
    const uint64_t k = key();
    if (next() % 3 == 0) {
      map.Erase(k);
      model.erase(k);
      where.erase(k);
    } else {
      V& value = map[k];
      auto [known, added] = where.try_emplace(k, &value);
      ASSERT_EQ(known->second, &value);
      ASSERT_EQ(added, model.count(k) == 0);
      TextOf(value) = std::to_string(step);
      model[k] = TextOf(value);
    }
    if (step % 20000 == 19999) {
      // Every value of an odd step goes at once; the others keep their places.
      map.EraseIf([](const V& value) { return std::stoi(TextOf(value)) % 2 == 1; });
      for (auto it = model.begin(); it != model.end();) {
        if (std::stoi(it->second) % 2 == 1) {
          where.erase(it->first);
          it = model.erase(it);
        } else {
          ASSERT_EQ(map.Find(it->first), where[it->first]);
          ++it;
        }
      }
    }
    ASSERT_EQ(map.Size(), model.size());
    const uint64_t probe = key();
    const V* found = map.Find(probe);
    auto expected = model.find(probe);
    ASSERT_EQ(found == nullptr, expected == model.end());
    if (found != nullptr) {
      ASSERT_EQ(TextOf(*found), expected->second);
    }
  }
  for (const auto& [k, value] : model) ASSERT_EQ(TextOf(*map.Find(k)), value);
  EXPECT_EQ(map.Find(Index::Make(eObjNet, 1, 3).ToUInt64()), nullptr);
  map.Clear();
  EXPECT_EQ(map.Size(), 0u);
  EXPECT_EQ(map.Find(model.begin()->first), nullptr);
  V& again = map[model.begin()->first];  // a cleared map fills again
  TextOf(again) = "again";
  EXPECT_EQ(TextOf(*map.Find(model.begin()->first)), "again");
}

TEST(DbValues, StableMapMatchesAStandardMapAndKeepsAddresses) {
  CheckStableMap<std::string>(12, 200000);
  CheckStableMap<Wide>(15, 100000);  // some 20,000 values: chunks in large blocks
}

TEST(DbValues, RowTextKeepsEveryTextAcrossCopiesMovesAndSelfAssignment) {
  // Around the 7 bytes held in place; a NUL inside counts.
  const std::vector<std::string> texts = {"", "a", "N49999", "7 bytes", "8 bytes!", std::string("nul\0in", 6),
                                          std::string(300, 'x')};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    detail::RowText row(text);
    EXPECT_EQ(row.View(), text);
    EXPECT_EQ(row.empty(), text.empty());
    EXPECT_EQ(row.str(), text);
    detail::RowText copy = row;
    detail::RowText moved = std::move(row);
    EXPECT_EQ(copy, text);
    EXPECT_EQ(moved, text);
    EXPECT_TRUE(row.empty());  // NOLINT: a moved-from text is empty
    for (const std::string& other : texts) {
      detail::RowText changed(other);
      changed = copy;
      EXPECT_EQ(changed, copy);
      changed = other;
      EXPECT_EQ(changed.View(), other);
    }
    const detail::RowText& same = copy;
    copy = same;
    copy = copy.View();  // a view of itself
    EXPECT_EQ(copy, text);
    std::string out = "kept";
    out = copy;
    EXPECT_EQ(out, text);
  }
  EXPECT_EQ(sizeof(detail::RowText), 8u);
}
