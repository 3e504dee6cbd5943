/*
 * Checks attribute texts, strings of the form NAME=VALUE, from splitting and validating them to
 * finding them by owner and changing their letter case. The fixture builds texts that stand alone,
 * sit unowned in a block's list or hang in the chain of a net, pin or component, and the look-ups
 * are then told apart by which pointer they return. Much of the outcome depends on shared state:
 * the HATS mode, the current occurrence path, the current block, the rule lists and the registered
 * property managers. Tests therefore set that state step by step and check the answer between
 * steps, so the order of statements matters.
 */
#include "model/texts/attribute_internal.h"

#include <gtest/gtest.h>

#include "model/core/block.h"
#include "model/core/globals.h"
#include "model/core/host_interfaces.h"
#include "model/core/object_alloc.h"
#include "model/model_fixture.h"
#include "model/nets/component.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/texts/attr_rules_internal.h"
#include "model/texts/legacy_settings.h"
#include "model/texts/occurrence.h"
#include "platform/utils/attribute_names.h"
#include "platform/utils/property_mangler.h"
#include "runtime/kzstr.h"

using model_test::Utils;

namespace {

// HATS is off at the start of each test, so code that needs occurrence values must switch it on
// itself and, where the look-up asks for one, set a current path.
class Attributes : public model_test::Model {
 protected:
  void SetUp() override {
    Model::SetUp();
    Utils().SetMode("HATS", 0);  // on by default
  }
  void TearDown() override {
    // Tests pass q_set_block the address of a block local to the test body. That block is already
    // destroyed when TearDown runs, so the pointer is cleared before the base class does its own
    // work.
    q_set_block(nullptr);
    Model::TearDown();
  }

  // An attribute with the string parsed as NAME=VALUE.
  static text* Attr(const char* s) {
    // The new text has no owner yet. Callers keep it in a unique_ptr or hand it on to a block or
    // an owner's chain, not both.
    text* t = q_alloc_attribute_def();
    t->SetValue(s);
    return t;
  }
  // Appended to the block's list, owned by nobody.
  static text* Unowned(block& b, const char* s) {
    text* t = Attr(s);
    b.AddObject(t, false);
    return t;
  }
  // In the owner's chain and (with the owner's block) in that block's list.
  static text* Owned(net_comp_or_pin& owner, const char* s, void* sub = nullptr) {
    // sub ties the text to a part of its owner, here a pin of a component or a segment of a net;
    // null leaves it on the owner itself. Tests that search a block add the owner to it before
    // calling this.
    text* t = Attr(s);
    owner.AddText(t);
    t->SetSubObject(sub);
    return t;
  }
};

// Outer blanks are dropped from both halves, inner ones stay. For "  NAME  VALUE  X " the name
// ends at the first blank after it, and the value loses its outer blanks but keeps the two before
// X. A missing half comes back as "", not null.
TEST_F(Attributes, SplittingStrings) {
  struct Case {
    const char* s;
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"REFDES=U1", "REFDES", "U1"},
      {"  REFDES  =  U1  ", "REFDES", "U1"},
      {"REF=A=B", "REF", "A=B"},  // a second "=" belongs to the value
      {"NAME=", "NAME", ""},
      {"=VALUE", "", "VALUE"},
      {"   ", "", ""},
      {"", "", ""},
      {"NAME VALUE", "NAME", "VALUE"},  // split at the blank
      {"  NAME  VALUE  X ", "NAME", "VALUE  X"},
      {"NAME", "NAME", ""},
      {"A B=C", "A B", "C"},  // "=" wins over the blank
      {"\tTAB", "TAB", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_STREQ(q_attr_name(c.s), c.name);
    EXPECT_STREQ(q_attr_value(c.s), c.value);
  }
  // The cast selects the string overload; a bare nullptr would fit the one taking a text pointer
  // just as well.
  EXPECT_STREQ(q_attr_name(static_cast<const char*>(nullptr)), "");
  EXPECT_STREQ(q_attr_value(static_cast<const char*>(nullptr)), "");

  // The buffers grow for long strings and keep working afterwards.
  const std::string longName(5000, 'N');
  const std::string longValue(7000, 'v');
  EXPECT_EQ(q_attr_name((longName + "=" + longValue).c_str()), longName);
  EXPECT_EQ(q_attr_value((longName + "=" + longValue).c_str()), longValue);
  // After a name of 5,000 characters a one-letter name must end where it should, with nothing left
  // over from the longer one.
  EXPECT_STREQ(q_attr_name("A=1"), "A");
}

TEST_F(Attributes, BuildingAndValidating) {
  // The result belongs to the caller and goes back through qStringFree, once for each call.
  char* s = q_build_attr_string("REFDES", "U1");
  EXPECT_STREQ(s, "REFDES=U1");
  qStringFree(s);
  for (const char* empty : {static_cast<const char*>(nullptr), ""}) {
    s = q_build_attr_string("REFDES", empty);
    EXPECT_STREQ(s, "REFDES");  // no "="
    qStringFree(s);
  }

  testing::internal::CaptureStdout();
  EXPECT_EQ(q_valid_attr("PART=7400", 1), 1);
  // The last argument decides whether a refusal is reported. This quote character is refused
  // silently with 0, while the backquote below is refused with 1 and prints the message.
  EXPECT_EQ(q_valid_attr("PART='7400'", 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Reading the captured output also ends the capture, so it has to be started again for the next
  // check.
  testing::internal::CaptureStdout();
  EXPECT_EQ(q_valid_attr("PART=`x", 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[E]Attribute `PART=`x' may not contain quote characters.\n");
}

TEST_F(Attributes, MultipleAttributesPerOwner) {
  // This variant knows only the object type and matches the name with its exact case;
  // q_attr_multi_ok below looks at the owner itself.
  EXPECT_EQ(qAttrMultiplesOK("SIGNAL", OBJ_COMPONENT), 1);
  EXPECT_EQ(qAttrMultiplesOK("signal", OBJ_COMPONENT), 0);
  EXPECT_EQ(qAttrMultiplesOK("SIGNAL", OBJ_NET), 0);

  net n(OBJ_NET), w(OBJ_WIRE);
  component c;
  struct Case {
    const net_comp_or_pin* owner;
    const char* name;
    int ok;
  };
  const Case cases[] = {
      {&n, "PARAM", 1},        {&n, "PROBE", 1},           {&n, "SIGNAL", 0}, {&w, "PROBE", 1},
      {&c, "SIGNAL", 1},       {&c, "REFDES_SUFFIX", 1},   {&c, "REFDES", 0}, {&c, "param", 0},
      {nullptr, "PARAM", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(q_attr_multi_ok(k.owner, k.name, 0), k.ok);
  }
  // With 1 as the last argument a made-up name passes even without an owner.
  EXPECT_EQ(q_attr_multi_ok(nullptr, "ANY", 1), 1);
  // Only a non-empty list is needed, so the address of any local will do as its entry. SIGNAL was
  // accepted on this same component in the table above and is now refused.
  int marker = 0;
  c.GetReservedList().push_back(&marker);  // a filled list allows PARAM only
  EXPECT_EQ(q_attr_multi_ok(&c, "SIGNAL", 0), 0);
  EXPECT_EQ(q_attr_multi_ok(&c, "PARAM", 0), 1);
  pin p;
  EXPECT_EQ(q_attr_multi_ok(&p, "PARAM", 0), 0);
}

TEST_F(Attributes, ComparingNamesAndValues) {
  std::unique_ptr<text> ref(Attr("REF=1"));
  // The comparison runs over the length of the attribute's own name. REF has three characters, so
  // "REFDES" agrees in its first three and counts as equal, while "RE" is too short and differs.
  EXPECT_EQ(qjAttributeCompareName(ref.get(), "REFDES"), 0);  // kept: only the attribute's length counts
  EXPECT_EQ(qjAttributeCompareName(ref.get(), "REF"), 0);
  EXPECT_NE(qjAttributeCompareName(ref.get(), "RE"), 0);
  EXPECT_NE(qjAttributeCompareName(ref.get(), "ref"), 0);
  EXPECT_NE(qjAttributeCompareName(nullptr, "REF"), 0);
  text label(OBJ_LABEL);
  label.SetValue("NET1 X");
  EXPECT_EQ(qjAttributeCompareName(&label, "NET1"), 0);  // cut at the blank

  std::unique_ptr<text> part(Attr("PART=abc"));
  EXPECT_EQ(qjAttributeCompareValue(part.get(), "ABC"), 0);
  // The sign gives an order as well: "abc" comes before "abd" with case ignored.
  EXPECT_LT(qjAttributeCompareValue(part.get(), "abd"), 0);
  // The occurrence value is compared although HATS is off, unlike q_attr_value with mode 2, which
  // returns it only once HATS is on.
  part->SetValue(text::attOccurrence, "PART=xyz");  // the current value counts
  EXPECT_EQ(qjAttributeCompareValue(part.get(), "XYZ"), 0);
  text plain(OBJ_LABEL);
  // This label's value counts as empty, so it equals "", comes before "x" and reads as the number
  // 0 below.
  plain.SetValue("NOEQUALS");
  EXPECT_EQ(qjAttributeCompareValue(&plain, ""), 0);
  EXPECT_EQ(qjAttributeCompareValue(&plain, "x"), -1);

  struct Case {
    const char* s;
    int32_t v;
  };
  // Leading blanks are skipped and reading stops at the first character that is no digit, so "
  // -7x" gives -7 and "abc" gives 0. Numbers outside 32 bits stop at the limit instead of
  // wrapping: 99999999999 becomes 2147483647.
  const Case numbers[] = {{"N=42", 42}, {"N= -7x", -7}, {"N=abc", 0}, {"N=99999999999", INT32_MAX},
                          {"N=-99999999999", INT32_MIN}};
  for (const Case& c : numbers) {
    std::unique_ptr<text> t(Attr(c.s));
    EXPECT_EQ(qjAttributeGetLongValue(t.get()), c.v) << c.s;
  }
  EXPECT_EQ(qjAttributeGetLongValue(&plain), 0);
}

TEST_F(Attributes, TextFormsAndModes) {
  std::unique_ptr<text> t(Attr("PART=7400"));
  EXPECT_STREQ(q_attr_name(t.get()), "PART");
  // The second argument selects the value. Mode 1 gives the occurrence value or "", mode 2 prefers
  // the occurrence value but falls back to the plain one, and mode 5 still gives the plain 7400
  // when the occurrence value is 7402.
  EXPECT_STREQ(q_attr_value(t.get(), 0), "7400");
  EXPECT_STREQ(q_attr_value(t.get(), 1), "");  // HATS off
  EXPECT_STREQ(q_attr_value(t.get(), 2), "7400");
  t->SetValue(text::attOccurrence, "PART=7402");
  EXPECT_STREQ(q_attr_value(t.get(), 2), "7400");

  Utils().SetMode("HATS", 1);
  EXPECT_STREQ(q_attr_value(t.get(), 2), "7402");
  EXPECT_STREQ(q_attr_value(t.get(), 1), "");  // no occurrence path set
  // The path was the last thing mode 1 lacked: it needs HATS on, a path and an occurrence value
  // together. Mode 2 returned 7402 above without any path.
  qjHatState().currentPath = kzStringDup("\\top\\u1");
  EXPECT_STREQ(q_attr_value(t.get(), 1), "7402");
  EXPECT_STREQ(q_attr_value(t.get(), 5), "7400");
  t->ClearOATValue();
  EXPECT_STREQ(q_attr_value(t.get(), 1), "");
  EXPECT_STREQ(q_attr_value(t.get(), 2), "7400");

  text label(OBJ_LABEL);
  label.SetValue("A=B");
  EXPECT_STREQ(q_attr_value(&label, 0), "");  // only attributes have values
  EXPECT_STREQ(qjCombinedTextStatic(t.get()), "PART=7400");
}

TEST_F(Attributes, InstanceLookUp) {
  block b(KIND_SCHEMATIC);
  component* c = q_alloc_comp();
  b.AddObject(c, false);
  // This pin is part of no symbol; only its address counts, as the sub-object that the look-up
  // compares.
  pin p;
  text* onComp = Owned(*c, "REFDES=U1");
  text* onPin = Owned(*c, "refdes=P", &p);
  // Both texts match by name, so the sub-object decides: null picks the one on the component
  // itself, &p the one on the pin.
  EXPECT_EQ(q_get_inst_attribute("RefDes", c, nullptr), onComp);  // case ignored
  EXPECT_EQ(q_get_inst_attribute("REFDES", c, &p), onPin);         // sub-object exactly
  EXPECT_EQ(q_get_inst_attribute("PART", c, nullptr), nullptr);
  EXPECT_EQ(q_get_inst_attribute("REFDES", nullptr, nullptr), nullptr);
  EXPECT_EQ(q_attr_exists("refdes", c, nullptr), 1);

  // Without an owner: an unowned attribute of the current block, case kept.
  Unowned(b, "TITLE=x");
  EXPECT_EQ(q_attr_exists("TITLE", nullptr, nullptr), 0);  // no current block
  q_set_block(&b);
  EXPECT_EQ(q_attr_exists("TITLE", nullptr, nullptr), 1);
  EXPECT_EQ(q_attr_exists("title", nullptr, nullptr), 0);
  EXPECT_EQ(q_attr_exists("REFDES", nullptr, nullptr), 0);  // owned ones do not count
}

TEST_F(Attributes, OccurrenceLookUp) {
  net n(OBJ_NET);
  component c;
  segment s1, s2;
  pin p;
  // The text sits on s1 while the queries below ask for s2, which shows that for a net the segment
  // plays no part.
  text* label = Owned(n, "PROBE=1", &s1);
  text* onPin = Owned(c, "PINSWAP=A", &p);
  EXPECT_EQ(q_get_inst_oattribute("PROBE", &n, &s2), nullptr);  // HATS off: no occurrence text
  Utils().SetMode("HATS", 1);
  // HATS, the path and the occurrence value are added one after another, and the look-up finds
  // nothing until all three are there.
  qjHatState().currentPath = kzStringDup("\\top");
  EXPECT_EQ(q_get_inst_oattribute("PROBE", &n, &s2), nullptr);  // no occurrence value
  label->SetValue(text::attOccurrence, "PROBE=2");
  onPin->SetValue(text::attOccurrence, "PINSWAP=B");
  EXPECT_EQ(q_get_inst_oattribute("PROBE", &n, &s2), label);  // nets: any segment
  // Case counts here, whereas q_get_inst_attribute ignores it.
  EXPECT_EQ(q_get_inst_oattribute("probe", &n, nullptr), nullptr);
  EXPECT_EQ(q_get_inst_oattribute("PINSWAP", &c, nullptr), nullptr);  // components: the pin
  EXPECT_EQ(q_oattr_exists("PINSWAP", &c, &p), 1);
  EXPECT_EQ(q_oattr_exists("PINSWAP", nullptr, &p), 0);
  EXPECT_EQ(q_oattr_selected(), 0);
  // Locals are destroyed in reverse order, so p and s1 go before c and n. Emptying the chains
  // first leaves no text in them that points at a destroyed pin or segment.
  n.ClearTexts();
  c.ClearTexts();
}

TEST_F(Attributes, BlockLookUpsAndTheirEqualities) {
  block b(KIND_SCHEMATIC);
  net* n = q_alloc_net();
  b.AddObject(n, false);
  text* refdes = Unowned(b, "REFDES=U1");
  // The name differs from the unowned one only in the case of its last letters, so the pointer
  // returned shows both which owner was searched and how letters were compared.
  text* onNet = Owned(*n, "REFdes=N");
  EXPECT_EQ(q_get_attribute(&b, "refdes", nullptr), nullptr);  // first characters differ
  EXPECT_EQ(q_get_attribute(&b, "REFdes", nullptr), refdes);   // then case is ignored
  EXPECT_EQ(q_get_attribute(&b, "REFDES", n), onNet);          // attributes of that owner
  EXPECT_EQ(q_get_refdes_attribute(&b, nullptr), refdes);
  EXPECT_EQ(q_get_refdes_attribute(&b, n), onNet);
  q_set_block(&b);
  EXPECT_EQ(q_get_attribute(nullptr, "REFDES", nullptr), refdes);  // the current block
  // A null block means the current one here too. The longer name still matches because only the
  // six characters of the attribute's own name are compared.
  EXPECT_EQ(qjBlockGetAttribute(nullptr, "REFDESX", nullptr), refdes);
  EXPECT_EQ(qjBlockGetAttribute(&b, "REFdes", n), onNet);

  // Exactly the owner (null: unowned), case kept.
  EXPECT_EQ(qjFindOwnedAttribute(&b, "REFDES", nullptr), refdes);
  EXPECT_EQ(qjFindOwnedAttribute(&b, "REFdes", n), onNet);
  // The only unowned text is spelled REFDES, so case alone rules it out; q_get_attribute accepted
  // the same query above.
  EXPECT_EQ(qjFindOwnedAttribute(&b, "REFdes", nullptr), nullptr);

  // A component owner is searched in its own chain.
  component* c = q_alloc_comp();
  b.AddObject(c, false);
  text* part = Owned(*c, "Part=7400");
  EXPECT_EQ(q_get_attribute(&b, "PART", c), part);
  // The unowned REFDES of the block is no fallback for an owner that has none itself.
  EXPECT_EQ(q_get_refdes_attribute(&b, c), nullptr);
}

TEST_F(Attributes, LookUpByAcceptedValues) {
  block b(KIND_SCHEMATIC);
  Unowned(b, "TYPE=ana");
  text* digital = Unowned(b, "TYPE=DIG");
  // Only the list is upper-cased, to "ANA, DIG", not the attribute's value. The first text holds
  // "ana" and so fails, and the search goes on to "DIG".
  EXPECT_EQ(q_get_attribute2(&b, "TYPE", nullptr, "ana, dig"), digital);  // list upper-cased
  EXPECT_EQ(q_get_attribute2(&b, "type", nullptr, "DIG"), nullptr);
  EXPECT_EQ(q_get_attribute2(&b, "TYPE", nullptr, "DIGITAL"), nullptr);  // whole words
  // Commas and blanks both separate words, so this list holds A, B and C.
  EXPECT_EQ(qjAttrValueInList("B", "A,B C"), 1);
  EXPECT_EQ(qjAttrValueInList("", "A"), 0);
  // A long list is cut to 1,023 characters before it is split.
  const std::string list = std::string(1020, 'x') + " ABCD";  // "AB" is what remains
  // The 1,020 letters and the blank take 1,021 characters, which leaves room for two more before
  // the cut: "AB" is found and "ABCD" is not.
  EXPECT_EQ(qjAttrValueInList("AB", list.c_str()), 1);
  EXPECT_EQ(qjAttrValueInList("ABCD", list.c_str()), 0);
}

TEST_F(Attributes, SignalToOverride) {
  block b(KIND_SCHEMATIC);
  net* n = q_alloc_net();
  b.AddObject(n, false);
  Owned(*n, "SIGNAL=VCC;1");  // owned: never chosen
  Unowned(b, "SIGNAL=GND;2");
  text* match = Unowned(b, "Signal=VDD;X1");
  text* bare = Unowned(b, "SIGNAL=B");
  std::unique_ptr<text> probe(Attr("SIGNAL=VCC;x1"));
  // The part after ";" identifies the signal to override, with case ignored: "x1" matches "X1"
  // although the values before it, VCC and VDD, differ. The attribute name may differ in case too.
  EXPECT_EQ(findSignalAttributeToOverride(&b, probe.get()), match);
  probe->SetValue("SIGNAL=A");
  EXPECT_EQ(findSignalAttributeToOverride(&b, probe.get()), bare);  // both without ";"
  probe->SetValue("PART=A");
  EXPECT_EQ(findSignalAttributeToOverride(&b, probe.get()), nullptr);
  probe->SetValue("SIGNAL=Z;none");
  // No candidate ends in ";none", and the one without a semicolon does not stand in for it.
  EXPECT_EQ(findSignalAttributeToOverride(&b, probe.get()), nullptr);
}

TEST_F(Attributes, ResetRulesAndCopies) {
  // A rule is an attribute name followed by an optional word. The rules are writable arrays
  // because the function takes a plain char pointer.
  char rule1[] = "value symbol_value";
  char rule2[] = "part keep";
  char rule3[] = "bare";
  char rule4[] = "tol | comment";
  EXPECT_EQ(qjAddNameValue(rule1), 1);
  EXPECT_EQ(qjAddNameValue(rule2), 1);
  EXPECT_EQ(qjAddNameValue(rule3), 1);
  EXPECT_EQ(qjAddNameValue(rule4), 1);
  char again[] = "Value other";
  EXPECT_EQ(qjAddNameValue(again), 0);  // held already, case ignored

  auto* symbol = new block(KIND_SYMBOL);
  pin* p = q_alloc_pin();
  symbol->AddObject(p, false);
  // This is the symbol's own value for the pin. The instance attribute added further down uses the
  // same pin as its sub-object, which is how the two are paired.
  Owned(*p, "VALUE=10k");
  block sheet(KIND_SCHEMATIC);
  component* c = q_alloc_comp();
  c->SetSymbol(symbol);  // the component holds the only reference
  sheet.AddObject(c, false);

  // The result is 0 without a rule or a component, 1 when a rule offers nothing to reset to, 2
  // when the rule's word is the value and 3 when the symbol supplies it. The rule for VALUE says
  // SYMBOL_VALUE and the symbol's pin has 10k, hence 3.
  EXPECT_EQ(q_attr_reset_check("VALUE=1k", c, p), 3);
  EXPECT_EQ(q_attr_reset_check("VALUE=1k", c, nullptr), 1);  // no symbol attribute of that owner
  EXPECT_EQ(q_attr_reset_check("value=1k", c, p), 1);         // the symbol's name is case-exact
  EXPECT_EQ(q_attr_reset_check("PART=x", c, p), 2);
  EXPECT_EQ(q_attr_reset_check("BARE=x", c, p), 1);
  EXPECT_EQ(q_attr_reset_check("TOL=x", c, p), 1);  // "|" starts a comment, no word
  EXPECT_EQ(q_attr_reset_check("OTHER=x", c, p), 0);
  EXPECT_EQ(q_attr_reset_check("VALUE=x", nullptr, p), 0);

  text* instance = Owned(*c, "VALUE=1k", p);
  // The kinds follow the results of q_attr_reset_check: 2 takes the rule's word and 3 the symbol's
  // text, while 0 copies the instance as it is. The returned string is copied so that it can be
  // freed here.
  auto copy = [&](int kind) {
    char* s = q_attr_str_copy(instance, kind, 0);
    std::string r = s;
    qStringFree(s);
    return r;
  };
  EXPECT_EQ(copy(0), "VALUE=1k");
  EXPECT_EQ(copy(2), "VALUE=SYMBOL_VALUE");  // the rule's word (stored upper-cased)
  EXPECT_EQ(copy(3), "VALUE=10k");
  testing::internal::CaptureStderr();
  // An unknown kind still returns the instance's text, along with the message; so does kind 2
  // below when no rule exists for the name.
  EXPECT_EQ(copy(7), "VALUE=1k");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Internal attribute copy usage error.\n");
  instance->SetValue("NORULE=1");
  testing::internal::CaptureStderr();
  EXPECT_EQ(copy(2), "NORULE=1");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Internal attribute copy error.\n");
  EXPECT_EQ(copy(3), "");  // the symbol has no such attribute
  // The rules are held outside the test objects, so they are freed here and the list is null
  // again.
  qjFreeNameValueList();
  EXPECT_EQ(AttrResetRules(), nullptr);
}

TEST_F(Attributes, LetterCaseRules) {
  // With this mode at 0 a value is upper-cased only if its name is on the force list; at 1 it is
  // upper-cased unless the name is on the mixed list.
  Utils().SetMode("DEFAULT_VALUE_UPPER", 0);
  EXPECT_EQ(AttrValueShouldBeUpper("PART"), 0);
  // The star stands for any ending, so PA* covers PART.
  char force[] = "pa*";
  qjAddForceUpperAttr(force);  // stored upper-cased: "PA*"
  EXPECT_EQ(AttrValueShouldBeUpper("PART"), 1);
  EXPECT_EQ(AttrValueShouldBeUpper("part"), 0);  // case-sensitive here

  Utils().SetMode("DEFAULT_VALUE_UPPER", 1);
  EXPECT_EQ(AttrValueShouldBeUpper("comment"), 1);
  char mixed[] = "comm*";
  qjAddAllowMixedAttr(mixed);
  EXPECT_EQ(AttrValueShouldBeUpper("comment"), 0);  // ignoring case
  EXPECT_EQ(IsMixed("Comment"), 1);

  char text1[] = "comment=Hello";
  // The text is either left wholly alone or upper-cased as a whole, its name included, as the next
  // case shows.
  EXPECT_STREQ(UpperCaseAttrTextIfNeeded(text1), "comment=Hello");
  char text2[] = "part=abc";
  EXPECT_STREQ(UpperCaseAttrTextIfNeeded(text2), "PART=ABC");

  EXPECT_EQ(AttrShouldBeInTooltip("REFDES"), 1);
  EXPECT_EQ(AttrShouldBeInTooltip("refdes"), 0);
  char tip[] = "PART";
  qjAddTooltipAttr(tip);
  EXPECT_EQ(AttrShouldBeInTooltip("PART"), 1);
}

TEST_F(Attributes, SignalValuesKeepMixedCaseAfterTheSemicolon) {
  char plain[] = "SIGNAL=vcc;a1";
  EXPECT_STREQ(UppercaseIfSignal(plain), "SIGNAL=VCC;A1");
  char other[] = "signal=vcc";
  // Null tells the caller that the text was not handled, and the buffer is then left as it was.
  EXPECT_EQ(UppercaseIfSignal(other), nullptr);  // the name must be exactly SIGNAL
  EXPECT_STREQ(other, "signal=vcc");

  // The entry "#" on the mixed list changes how signals are treated: what follows the semicolon
  // keeps its case, and only the part up to it is upper-cased.
  char hash[] = "#";
  qjAddAllowMixedAttr(hash);
  char mixed[] = "SIGNAL=vcc;a1";
  EXPECT_STREQ(UppercaseIfSignal(mixed), "SIGNAL=VCC;a1");
  char noSemicolon[] = "SIGNAL=vcc";
  // With "#" listed and no semicolon, nothing is upper-cased, so "vcc" stays as it is.
  EXPECT_STREQ(UppercaseIfSignal(noSemicolon), "SIGNAL=vcc");
  char viaRule[] = "SIGNAL=gnd;b2";
  Utils().SetMode("DEFAULT_VALUE_UPPER", 1);
  // The general function gives SIGNAL the same treatment. Upper-casing the whole text, as the mode
  // alone would ask, would have turned "b2" into "B2".
  EXPECT_STREQ(UpperCaseAttrTextIfNeeded(viaRule), "SIGNAL=GND;b2");
}

TEST_F(Attributes, NetnameListOptions) {
  EXPECT_EQ(use_legacy_rotation(), 0);
  char word[] = "LEGACY_ATTRIBUTE_ROTATION_MODE";
  q_netname_list = q_add_cell(word, nullptr);
  EXPECT_EQ(use_legacy_rotation(), 1);
  // The list is searched with exact case.
  EXPECT_EQ(qjNetnameListHolds("legacy_attribute_rotation_mode"), 0);
  qCellFree(q_netname_list);
  // The global must not keep pointing at the freed cell, since later look-ups read it.
  q_netname_list = nullptr;
}

// ---- Property types through the host's property managers ----

struct CommonManager : Qrl::ICommonPropertyManager {
  // Both managers claim BOTH, so the type returned for it shows which one is asked first.
  bool IsProperty(const std::string& name) override { return name == "VALUE" || name == "BOTH"; }
};
struct ConstraintManager : Qrl::IConstraintPropertyManager {
  bool IsProperty(const std::string& name) override { return name == "MAX_DELAY" || name == "BOTH"; }
};

template <class T>
struct CountingFactory : Qrl::IInterfaceFactory {
  // live counts the instances handed out and not yet given back. It lives in the test because the
  // registry owns the factory. With make false the factory is registered but yields no instance.
  explicit CountingFactory(int* live, bool make = true) : live_(live), make_(make) {}
  Qrl::IInterface* CreateInterface() override {
    if (!make_) return nullptr;
    ++*live_;
    return new T();
  }
  void ReleaseInterface(Qrl::IInterface* i) override {
    --*live_;
    delete i;
  }
  int* live_;
  bool make_;
};

TEST_F(Attributes, PropertyTypesFromTheHost) {
  using Qrl::DataModel::PropertyType;
  auto& registry = Qrl::InterfaceManager::Instance();
  int live = 0;
  EXPECT_EQ(GetAttributePropertyType("VALUE"), Qrl::DataModel::ptUser);  // no managers
  registry.RegisterFactory(Qrl::kICommonPropertyManager, std::make_unique<CountingFactory<CommonManager>>(&live));
  EXPECT_EQ(GetAttributePropertyType("VALUE"), Qrl::DataModel::ptUser);  // one missing
  EXPECT_EQ(live, 0);
  registry.RegisterFactory(Qrl::kIConstraintPropertyManager,
                           std::make_unique<CountingFactory<ConstraintManager>>(&live, false));
  EXPECT_EQ(GetAttributePropertyType("VALUE"), Qrl::DataModel::ptUser);  // no instance
  EXPECT_EQ(live, 0);                                                    // the other went back
  // Registering under the same key again replaces the factory that yields nothing.
  registry.RegisterFactory(Qrl::kIConstraintPropertyManager, std::make_unique<CountingFactory<ConstraintManager>>(&live));
  EXPECT_EQ(GetAttributePropertyType("VALUE"), Qrl::DataModel::ptCommon);
  EXPECT_EQ(GetAttributePropertyType("BOTH"), Qrl::DataModel::ptCommon);  // common asked first
  EXPECT_EQ(GetAttributePropertyType("MAX_DELAY"), Qrl::DataModel::ptConstraint);
  EXPECT_EQ(GetAttributePropertyType("OTHER"), Qrl::DataModel::ptUser);
  // The look-ups gave back all the instances they took.
  EXPECT_EQ(live, 0);

  // Name and value are trimmed first, then the name alone is mangled with the type its manager
  // reports. The managers must therefore still be registered here.
  EXPECT_EQ(mangleAttributeString(" MAX_DELAY = 5ns "),
            NQrlUtils::CPropertyMangler::Mangle("MAX_DELAY", Qrl::DataModel::ptConstraint) + "=5ns");
  EXPECT_EQ(mangleAttributeString("OTHER"), "OTHER=");  // "=" always written
  // The registry outlives this test while the factories point at the local live, so they are taken
  // out before it goes away.
  registry.UnregisterFactory(Qrl::kICommonPropertyManager);
  registry.UnregisterFactory(Qrl::kIConstraintPropertyManager);
}

TEST_F(Attributes, FlowType) {
  jov_set_flowtype("PCB");
  EXPECT_EQ(NQrlUtils::NAttributeNames::GetCurrentFlowType(), "PCB");
  // A null flow type resets the current one to the empty string, which also undoes the setting
  // made above.
  QrlAttributes::InitQrlAttributes(nullptr);
  EXPECT_EQ(NQrlUtils::NAttributeNames::GetCurrentFlowType(), "");
}

}  // namespace
