/*
 * Checks the transform records through both their functions and their raw fields, from the eight
 * standard orientations and their composition to the stack, clamping, inversion, the text form and
 * the typed-value wrapper. Expected() is an integer model of the orientations, and Map() runs a
 * point through the real mapping, so the two can be compared. Records carry a reference count in
 * the upper bits of flags, and the last release puts them on a free list. The stack, the cached
 * orientations and the free list outlive a single test, so a test that changes them has to put
 * them back.
 */
#include "geometry/xform_internal.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "runtime/kzerr.h"
#include "runtime/kzmem.h"
#include "runtime/kzstrbuf.h"
#include "runtime/kzvalue.h"

namespace {

struct Pt {
  int32_t x, y;
  bool operator==(const Pt&) const = default;
};

// Takes p by value, so the caller's point stays as it was while t_map_point rewrites the copy in
// place.
Pt Map(const Xform* t, Pt p) {
  t_map_point(t, &p.x, &p.y);
  return p;
}

// What each standard orientation does to (x, y).
Pt Expected(int n, Pt p) {
  // Cases 4 to 7 mirror x first and then turn by (n - 4) * 90 degrees: for 5, (3, 4) becomes (-3,
  // 4) and then (-4, -3).
  switch (n) {
    case 1: return {-p.y, p.x};
    case 2: return {-p.x, -p.y};
    case 3: return {p.y, -p.x};
    case 4: return {-p.x, p.y};
    case 5: return {-p.y, -p.x};
    case 6: return {p.x, -p.y};
    case 7: return {p.y, p.x};
    default: return p;
  }
}

// Drops whatever a test left on the stack.
void ClearStack() {
  // Popping the bottom entry already returns null, so the loop ends with that pop and needs no
  // extra one.
  while (t_pop() != nullptr) {
  }
}

}  // namespace

TEST(Xform, StandardOrientationTable) {
  // The low nine bits hold the angle and the bits from 12 up the reference count: 0x145A & 0x1FF
  // is 90, and 0x145A >> 12 is 1.
  const uint32_t flags[8] = {0x1C00, 0x145A, 0x14B4, 0x150E, 0x1600, 0x165A, 0x16B4, 0x170E};
  const int degrees[8] = {0, 90, 180, 270, 0, 90, 180, 270};
  for (int n = 0; n < 8; ++n) {
    const Xform& s = t_std_orient[n];
    EXPECT_EQ(s.flags, flags[n]) << n;
    EXPECT_EQ(s.link, nullptr);
    EXPECT_EQ(s.scale, 1.0);
    EXPECT_EQ(Map(&s, {3, 4}), Expected(n, {3, 4})) << n;
    EXPECT_EQ(t_orient_index(&s), n);
    EXPECT_EQ(t_orient_degrees(&s), degrees[n]);
    EXPECT_EQ(t_get_degrees(&s), degrees[n]);
    EXPECT_EQ(t_get_mirror(&s), n >= 4);
    EXPECT_TRUE(t_is_right_angle(&s));
  }
}

TEST(Xform, ComposeAgreesWithMappingTwiceForEveryPair) {
  // Flags (rotation, mirror) and matrix must describe the same orientation,
  // and A-then-B must equal mapping through A, then through B.
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      Xform* r = t_compose(&t_std_orient[i], &t_std_orient[j]);
      int k = t_orient_index(r);
      EXPECT_EQ(Map(r, {3, 4}), Expected(j, Expected(i, {3, 4}))) << i << "," << j;
      EXPECT_EQ(t_get_degrees(r), t_get_degrees(&t_std_orient[k])) << i << "," << j;
      EXPECT_EQ(t_get_mirror(r), t_get_mirror(&t_std_orient[k])) << i << "," << j;
      t_release(r);
    }
  }
  // Order matters once a mirror is involved. Turning first takes (3, 4) to (-4, 3) and then to (4,
  // 3), orientation 7; mirroring first gives (-3, 4) and then (-4, -3), orientation 5.
  Xform* r = t_compose(&t_std_orient[1], &t_std_orient[4]);
  EXPECT_EQ(t_get_degrees(r), 270);
  EXPECT_EQ(t_get_mirror(r), 1);
  EXPECT_EQ(t_orient_index(r), 7);
  t_release(r);
  r = t_compose(&t_std_orient[4], &t_std_orient[1]);
  EXPECT_EQ(t_orient_index(r), 5);
  EXPECT_EQ(t_get_degrees(r), 90);
  t_release(r);
}

TEST(Xform, StackOnEmptyChangesNothing) {
  // Holds only if the tests run before this one have popped all they pushed.
  EXPECT_EQ(t_pop(), nullptr);
  int32_t x = 3, y = 4;
  t_point(&x, &y);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 4);
  // The corners are in descending order on purpose: with an entry on the stack, t_box would hand
  // them back sorted.
  int32_t x1 = 5, y1 = 6, x2 = 1, y2 = 2;
  t_box(&x1, &y1, &x2, &y2);  // not even reordered
  EXPECT_EQ(x1, 5);
  EXPECT_EQ(y1, 6);
  EXPECT_EQ(x2, 1);
  EXPECT_EQ(y2, 2);
}

TEST(Xform, CachedOrientationsAreSharedAndIndexIsBounded) {
  EXPECT_EQ(t_get_xform(3), t_get_xform(3));
  // An index outside 0 to 7, on either side, falls back to orientation 0.
  EXPECT_EQ(t_get_xform(8), t_get_xform(0));
  EXPECT_EQ(t_get_xform(-1), t_get_xform(0));
  EXPECT_EQ(Map(t_get_xform(3), {3, 4}), Expected(3, {3, 4}));
  EXPECT_NE(t_get_xform(3), &t_std_orient[3]);  // a record of its own, writable
}

TEST(Xform, PushComposesAndPopReturnsTheEntryBelow) {
  Xform* a = t_new_translation(5, 5);
  Xform* b = t_new_translation(10, 20);
  Xform* bottom = t_push(a);
  // The new entry holds the composition of b and the entry below, 10 + 5 and 20 + 5, so the top
  // alone describes the whole stack.
  Xform* top = t_push(b);
  EXPECT_NE(top, a);  // the stack keeps copies
  EXPECT_EQ(top->link, bottom);
  EXPECT_EQ(top->tx, 15);
  EXPECT_EQ(top->ty, 25);
  int32_t x = 1, y = 1;
  t_point(&x, &y);
  EXPECT_EQ(x, 16);
  EXPECT_EQ(y, 26);
  // The result is the new top, not the entry just removed; null therefore means that the stack is
  // now empty.
  EXPECT_EQ(t_pop(), bottom);
  EXPECT_EQ(t_pop(), nullptr);
  EXPECT_EQ(a->tx, 5);  // pushed records are neither kept nor released
  t_release(a);
  t_release(b);

  t_push(t_get_xform(1));
  x = 3;
  y = 4;
  t_point(&x, &y);
  EXPECT_EQ(x, -4);
  EXPECT_EQ(y, 3);
  ClearStack();
}

TEST(Xform, PlacementPatternTurnsAroundTheCentre) {
  // Move to the origin, turn, move back: the last push applies first.
  Xform* t = t_get_xform(0);
  // Each push copies the record, so t can be changed and pushed again for the third step without
  // disturbing the first.
  t_push(t_set_translation(t, 10, 20));
  t_identity(t);
  Xform* r = t_get_xform(1);
  t_set_translation(r, 0, 0);
  t_push(r);
  t_push(t_set_translation(t, -10, -20));
  // (13, 20) moves to (3, 0), turns to (0, 3) and moves back to (10, 23).
  int32_t x = 13, y = 20;
  t_point(&x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 23);
  // The corners map to (9, 21) and (8, 24). The turn reverses their order in x, so t_box has to
  // sort them again.
  int32_t x1 = 11, y1 = 21, x2 = 14, y2 = 22;
  t_box(&x1, &y1, &x2, &y2);
  EXPECT_EQ(x1, 8);
  EXPECT_EQ(y1, 21);
  EXPECT_EQ(x2, 9);
  EXPECT_EQ(y2, 24);
  for (int i = 0; i < 3; ++i) t_pop();
  EXPECT_EQ(t_pop(), nullptr);
  // Record 0 is shared and writable; without this reset the next user of t_get_xform(0) could
  // inherit the (-10, -20) offset.
  t_identity(t);
}

TEST(Xform, GeneralPathClampsToTheIntRange) {
  Xform* s = t_new_scale(2.0);
  // With the bit clear, mapping takes the general path, which clamps, and not the translation
  // shortcut, which wraps.
  EXPECT_FALSE(s->flags & XF_TRANSLATE);
  // The first two inputs double to 3000000000 in magnitude and stop at the limits. The last
  // doubles to 2147483646, one below the upper limit, and has to come through exactly.
  struct Case { int32_t in, out; } cases[] = {
      {1500000000, INT32_MAX}, {-1500000000, INT32_MIN}, {-7, -14}, {1073741823, 2147483646}};
  for (const Case& c : cases) {
    int32_t x = c.in, y = 0;
    t_map_point(s, &x, &y);
    EXPECT_EQ(x, c.out) << c.in;
  }
  // The wider variables could hold 3000000000, but the general path limits them to the 32-bit
  // range all the same.
  int64_t x64 = 1500000000, y64 = -1500000000;
  t_map_point64(s, &x64, &y64);
  EXPECT_EQ(x64, INT32_MAX);
  EXPECT_EQ(y64, INT32_MIN);
  int32_t x = 1, y = 1, r = 7;
  t_map_point_radius(s, &x, &y, &r);
  EXPECT_EQ(r, 14);
  t_release(s);
}

TEST(Xform, TranslationFastPathWrapsWithoutOverflow) {
  // The 32-bit wrap of the original platform, with defined arithmetic.
  Xform* t = t_new_translation(1, -1);
  // If the bit were missing, the general path would clamp and the wrapped values below could not
  // appear.
  ASSERT_TRUE(t->flags & XF_TRANSLATE);
  int32_t x = INT32_MAX, y = INT32_MIN;
  t_map_point(t, &x, &y);
  EXPECT_EQ(x, INT32_MIN);
  EXPECT_EQ(y, INT32_MAX);
  Xform* big = t_new_translation(INT32_MAX, INT32_MIN);
  // Composition wraps as mapping does: 1 + INT32_MAX becomes INT32_MIN, and -1 + INT32_MIN becomes
  // INT32_MAX.
  Xform* sum = t_compose(t, big);
  EXPECT_EQ(sum->tx, INT32_MIN);
  EXPECT_EQ(sum->ty, INT32_MAX);
  // 64-bit and double mapping add exactly instead.
  int64_t x64 = INT32_MAX, y64 = 0;
  t_map_point64(t, &x64, &y64);
  EXPECT_EQ(x64, int64_t{INT32_MAX} + 1);
  double xd = 0.25, yd = 0.5;
  t_map_point_double(t, &xd, &yd);
  EXPECT_EQ(xd, 1.25);
  EXPECT_EQ(yd, -0.5);
  t_release(t);
  t_release(big);
  t_release(sum);
}

TEST(Xform, MapBoxAndPointList) {
  int32_t x1 = 1, y1 = 2, x2 = 3, y2 = 4;
  // The half turn sends (1, 2) to (-1, -2) and (3, 4) to (-3, -4); the corners trade places so
  // that the first stays the smaller.
  t_map_box(&t_std_orient[2], &x1, &y1, &x2, &y2);
  EXPECT_EQ(x1, -3);
  EXPECT_EQ(y1, -4);
  EXPECT_EQ(x2, -1);
  EXPECT_EQ(y2, -2);
  // p1 links to p2, and t_map_points follows the chain, so passing the head changes both points in
  // place.
  point p2{nullptr, 5, 6}, p1{&p2, 1, 2};
  t_map_points(&t_std_orient[7], &p1);
  EXPECT_EQ(p1.x, 2);
  EXPECT_EQ(p1.y, 1);
  EXPECT_EQ(p2.x, 6);
  EXPECT_EQ(p2.y, 5);
}

TEST(Xform, ScaleSettersRecomputeTheTranslationBit) {
  Xform* t = t_new_translation(3, 0);
  // The shortcut only adds, so a scale other than 1 must clear the bit; (1, 1) then gives 2 + 3 =
  // 5 and 2.
  t_scale(t, 2.0);
  EXPECT_FALSE(t->flags & XF_TRANSLATE);
  EXPECT_EQ(Map(t, {1, 1}), (Pt{5, 2}));
  t_scale(t, 1.0);
  EXPECT_TRUE(t->flags & XF_TRANSLATE);
  t_set_xy_scale(t, 2.0, 3.0);
  // Separate x and y factors change the mapping but leave the reported scale at the 1.0 set
  // before.
  EXPECT_EQ(t_get_scale(t), 1.0);
  EXPECT_EQ(Map(t, {1, 1}), (Pt{5, 3}));
  // Orientation 0 carries the bit with a zero translation; setting the
  // translation leaves it as it is.
  t_identity(t);
  EXPECT_EQ(t->flags, 0x1C00u);
  // False even though flags has the translation bit set, so the bit and this call are not
  // interchangeable.
  EXPECT_FALSE(t_is_translation_only(t));
  t_set_translation(t, 0, 0);
  EXPECT_TRUE(t->flags & XF_TRANSLATE);
  t_release(t);
}

TEST(Xform, RotationAndPlacementMakers) {
  Xform* r = t_new_rotation(90);
  // The comparison is exact: a plain floating-point cosine of a quarter turn leaves about 6e-17
  // and would fail it.
  EXPECT_EQ(r->a, 0.0);
  EXPECT_EQ(r->b, 1.0);
  EXPECT_EQ(t_orient_index(r), 1);
  EXPECT_EQ(t_get_degrees(r), 90);
  EXPECT_TRUE(t_is_right_angle(r));
  t_release(r);
  r = t_new_rotation(45);
  EXPECT_FALSE(t_is_right_angle(r));
  // The identity gives 0 too, so a caller that must tell them apart has to ask t_is_right_angle as
  // well.
  EXPECT_EQ(t_orient_index(r), 0);  // matches no standard orientation
  t_release(r);

  // Rotates, mirrors, scales, then translates.
  Xform* p = t_new_placement(100, 50, 90, 1, 2.0);
  EXPECT_EQ(Map(p, {1, 0}), (Pt{100, 52}));
  EXPECT_EQ(Map(p, {0, 1}), (Pt{102, 50}));
  EXPECT_EQ(t_get_degrees(p), 270);
  EXPECT_EQ(t_get_mirror(p), 1);
  EXPECT_EQ(t_get_scale(p), 2.0);
  EXPECT_EQ(t_orient_index(p), 7);  // scale does not matter
  // Radii are lengths: they take the factor 2 but neither the offset nor the turn, and a negative
  // one keeps its sign.
  int32_t x = 0, y = 0, r1 = 3, r2 = -5;
  t_map_point_radii(p, &x, &y, &r1, &r2);
  EXPECT_EQ(r1, 6);
  EXPECT_EQ(r2, -10);
  t_release(p);
}

TEST(Xform, Inverse) {
  Xform* t = t_new_std(1);
  t_set_translation(t, 10, 0);
  EXPECT_EQ(Map(t, {3, 0}), (Pt{10, 3}));
  Xform* inv = t_new_inverse(t);
  // Undoing the turn turns the offset too: (10, 0) under 270 degrees is (0, -10), and its negative
  // is (0, 10).
  EXPECT_EQ(inv->tx, 0);
  EXPECT_EQ(inv->ty, 10);
  EXPECT_EQ(t_get_degrees(inv), 270);
  EXPECT_EQ(Map(inv, {10, 3}), (Pt{3, 0}));
  t_release(inv);
  // Mirrored orientations are their own inverses.
  for (int n = 4; n < 8; ++n) {
    Xform* i = t_new_inverse(&t_std_orient[n]);
    EXPECT_EQ(t_orient_index(i), n);
    EXPECT_EQ(t_get_mirror(i), 1);
    t_release(i);
  }
  t_release(t);
  // A singular matrix has no inverse and is left as it was.
  Xform* z = t_new_scale(0.0);
  t_set_translation(z, 4, 5);
  Xform before = *z;
  t_invert(z);
  EXPECT_EQ(z->a, before.a);
  EXPECT_EQ(z->tx, before.tx);
  EXPECT_EQ(z->flags, before.flags);
  t_release(z);
}

TEST(Xform, ReleasedRecordsAreRecycledLastInFirstOut) {
  Xform* t = t_new_std(2);
  t_add_ref(t);
  t_release(t);
  Xform* other = t_alloc();
  EXPECT_NE(other, t);  // still held once
  t_release(t);
  // The result is not stored, but the call makes t a held record again, which the release near the
  // end balances.
  EXPECT_EQ(t_alloc(), t);  // now from the free list
  EXPECT_EQ(t->link, nullptr);
  EXPECT_EQ(t->flags >> XF_REF_SHIFT, 1u);
  // A second release of a free record does not put it on the list twice.
  t_release(other);
  t_release(other);
  // If the record were listed twice, both calls would return it and two holders would share one
  // record.
  Xform* a = t_alloc();
  Xform* b = t_alloc();
  EXPECT_EQ(a, other);
  EXPECT_NE(b, other);
  t_release(a);
  t_release(b);
  t_release(t);
  // From here on t, a, b and other point to freed memory and must not be used.
  kzMemRunPurges();  // frees the free list
  Xform* fresh = t_alloc();
  EXPECT_EQ(fresh->flags >> XF_REF_SHIFT, 1u);
  t_release(fresh);
}

TEST(Xform, MoreThanFifteenHoldersDoNotFreeARecordInUse) {
  Xform* t = t_new_std(0);
  // Creation counts as the first holder, so fourteen more make fifteen, the largest count that
  // fits in four bits.
  for (int i = 1; i < 15; ++i) t_add_ref(t);
  EXPECT_EQ(t->flags, 0xFC00u);  // count 15 reads as the 4-bit field did
  for (int i = 15; i < 20; ++i) t_add_ref(t);
  EXPECT_EQ(t->flags >> XF_REF_SHIFT, 20u);
  for (int i = 0; i < 19; ++i) t_release(t);
  Xform* other = t_alloc();
  EXPECT_NE(other, t);  // one holder left: not on the free list
  EXPECT_EQ(t->flags, 0x1C00u);
  t_release(other);
  t_release(t);
  EXPECT_EQ(t_alloc(), t);
  t_release(t);
}

TEST(Xform, TextFormRoundTrips) {
  Xform* t = t_new_std(5);
  t_set_translation(t, -7, 123456);
  std::string text;
  // The callback assigns and does not append, so the whole text has to arrive in one call.
  t_to_text(t, [](void* user, const char* s) { *static_cast<std::string*>(user) = s; }, &text);
  EXPECT_EQ(text,
            "[0.000000 -1.000000 -1.000000 0.000000] [-7 123456] rot=90 scale=1.000000 mirror=1");
  Xform* back = t_from_text(text.c_str());
  EXPECT_EQ(back->a, t->a);
  EXPECT_EQ(back->b, t->b);
  EXPECT_EQ(back->c, t->c);
  EXPECT_EQ(back->d, t->d);
  EXPECT_EQ(back->tx, -7);
  EXPECT_EQ(back->ty, 123456);
  EXPECT_EQ(back->scale, 1.0);
  EXPECT_EQ(back->flags, t->flags);
  EXPECT_EQ(back->link, nullptr);
  t_release(back);
  t_release(t);
}

TEST(Xform, TextFormReadsScanningStyle) {
  struct Case {
    const char* text;
    uint32_t shape;
    int32_t tx;
  } cases[] = {
      // Any white space where the format has a blank; "+" signs; rot modulo
      // 512 and the lowest bit of mirror; trailing text ignored.
      {"[1 0 0 1]\n\t[+5 0] rot=  450 scale=1 mirror=2 extra",
       450 | XF_RIGHT_ANGLE | XF_TRANSLATE, 5},
      {"[1 0 0 1][5 0]rot=-90 scale=1e0 mirror=3", 422 | XF_MIRROR | XF_TRANSLATE, 5},
      {"[1 0 0 1] [0 0] rot=0 scale=1 mirror=0", XF_RIGHT_ANGLE, 0},
      {"[1 0 0 1] [99999999999 0] rot=0 scale=1 mirror=0", XF_RIGHT_ANGLE | XF_TRANSLATE,
       INT32_MAX},
  };
  // The angle is reduced first and judged afterwards: 450 stays 450, a multiple of 90, and gets
  // the right-angle bit, while -90 becomes 422 and does not. The matrix is the identity in each
  // text, so rot is taken as written and not checked against it.
  for (const Case& c : cases) {
    Xform* t = t_from_text(c.text);
    EXPECT_EQ(t->flags & XF_SHAPE, c.shape) << c.text;
    EXPECT_EQ(t->tx, c.tx) << c.text;
    t_release(t);
  }
}

TEST(Xform, MalformedTextRaises) {
  // A scale of 1e999 exceeds the range of a double and is refused, unlike the oversized offset
  // above, which is clamped.
  const char* bad[] = {
      "[1 0 0 1] [0 0] rot=0 scale=1",           // eight fields
      "[1 0 0 1] [0 0] rot=0 scale=1 mirror=",   // ninth missing
      "(1 0 0 1) [0 0] rot=0 scale=1 mirror=0",  // literal mismatch
      "[1 0 0 1] [0 0] rot=0 scale=1e999 mirror=0",
      "",
  };
  for (const char* text : bad) {
    kzErrCatch frame(kzErrClassFailed);
    // Stays null because the raise leaves the lambda before the assignment happens.
    Xform* t = nullptr;
    EXPECT_FALSE(frame.Run([&] { t = t_from_text(text); })) << text;
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(kzErrCurrent.errClass, kzErrClassFailed);
    EXPECT_STREQ(kzErrSource(kzErrCurrent.error), "kzcore");
    EXPECT_EQ(kzErrGetSeverity(kzErrCurrent.error), kzSevError);
    EXPECT_EQ(kzErrNumber(kzErrCurrent.error), 0);
    EXPECT_EQ(std::string(kzErrText(kzErrCurrent.error)), std::string("Invalid xform: ") + text);
    frame.Swallow();
  }
}

TEST(Xform, TypedValue) {
  EXPECT_EQ(kzTypeAllocated(&qvXformVT), 1);
  const char* text = "[0 1 -1 0] [10 0] rot=90 scale=1 mirror=0";
  auto* t = static_cast<Xform*>(kzTypeParse(&qvXformVT, text));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(kzValueParsed, t);
  int32_t x = 3, y = 0;
  t_map_point(t, &x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 3);

  kzStrBuf* buf = kzStrBufNew(16);
  kzTypePrintBuf(&qvXformVT, t, buf);
  EXPECT_STREQ(kzStrBufText(buf),
               "[0.000000 1.000000 -1.000000 0.000000] [10 0] rot=90 scale=1.000000 mirror=0");
  kzStrBufFree(buf);
  kzValue value = t;
  EXPECT_EQ(kzTypeRoundTrip(&qvXformVT, &value), 1);

  // Copies share the record by reference.
  EXPECT_EQ(kzTypeCopy(&qvXformVT, t), t);
  // Two means the original and the copy: neither kzValueParsed nor the round trip has kept a
  // reference of its own.
  EXPECT_EQ(t->flags >> XF_REF_SHIFT, 2u);
  kzTypeFreeValue(&qvXformVT, t);
  EXPECT_EQ(t->flags >> XF_REF_SHIFT, 1u);
  kzTypeFreeValue(&qvXformVT, t);
  EXPECT_EQ(t_alloc(), t);  // back on the free list
  t_release(t);

  // Parse errors reach the typed-value caller as the transform's own error.
  kzErrCatch frame(kzErrClassFailed);
  EXPECT_FALSE(frame.Run([&] { kzTypeParse(&qvXformVT, "rot=90"); }));
  EXPECT_STREQ(kzErrText(kzErrCurrent.error), "Invalid xform: rot=90");
  frame.Swallow();
}
