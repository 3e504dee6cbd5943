/*
 * Tests the text object: the defaults it takes from the settings, the splitting of NAME=VALUE
 * input, its own and occurrence values, the property type of its name, and its links to an owner
 * and a segment. The fixture loads the settings before each test, and a new text picks up their
 * state at that moment. An occurrence value, once defined, takes precedence over the own value
 * when the text is combined or tested. The last test builds a chain of fakes, from factory to
 * project to definition table, to supply default visibility.
 */
#include "model/core/text.h"

#include <gtest/gtest.h>

#include <functional>

#include "model/core/block.h"
#include "model/core/host_interfaces.h"
#include "model/model_fixture.h"
#include "model/nets/net.h"
#include "model/nets/segment.h"
#include "platform/config/qrl_property.h"
#include "settings/app_configuration.h"

using model_test::Utils;

namespace {

class Texts : public model_test::Model {};

}  // namespace

TEST_F(Texts, NewTextsReadTheSettings) {
  // Set before the text is made, because a text reads the settings in its constructor. 0x15 is
  // binary 10101, whose low four bits 0101 give origin 5; 6 is binary 110, whose low two bits 10
  // give scope 2.
  Utils().SetIntValue("TEXTORIGIN", 0x15);  // low four bits
  Utils().SetIntValue("SCOPE", 6);          // low two bits
  text label(OBJ_LABEL);
  EXPECT_EQ(label.GetSize(), 10);  // 254000 in the configuration resolution
  EXPECT_EQ(label.GetOrigin(), 5);
  EXPECT_EQ(label.GetScope(), 2);
  EXPECT_EQ(label.GetVisibility(), 1);
  EXPECT_TRUE(label.GetStyleFlag(12));
  EXPECT_EQ(label.GetOrientation(), 0);
  EXPECT_EQ(label.GetSignedByte(), -1);
  EXPECT_EQ(label.GetTextId().Value(), 0);
  EXPECT_TRUE(label.IsAttDefined(text::attOwn));
  EXPECT_FALSE(label.IsAttDefined(text::attOccurrence));
}

// What a text reads is kept only while the settings are unchanged: every way
// of changing them shows in the next text made.
TEST_F(Texts, NewTextsSeeEveryChangeOfTheSettings) {
  auto& store = Qrl::iAppConfiguration::Instance();
  // The rows depend on their order, since each one changes a single setting and expects the rest
  // as the rows before left it. Sizes follow the scale of 254000 to 10, so 508000 gives 20 and
  // 762000 gives 30. The final load discards every change and brings back 10, 3 and 0.
  const struct {
    const char* how;
    std::function<void()> change;
    int32_t size;
    int origin, scope;
  } cases[] = {
      {"typed setter", [] { Utils().SetIntValue("TEXTSIZE_HR", 508000); }, 20, 3, 0},
      {"mode", [] { Utils().SetMode("TEXTORIGIN", 6); }, 20, 6, 0},
      {"single value", [&] { store.SetSingleValue("SCOPE", 1.0f); }, 20, 6, 1},
      {"default", [&] { store.SetDefaultValue("TEXTSIZE_HR", {"762000"}); }, 30, 6, 1},
      {"whole setting",
       [&] {
         // The setting is read in full first, so that only its values differ when it is stored
         // again.
         Qrl::QrlProperty p("TEXTORIGIN");
         store.GetProperty(p);
         p.values = {"2"};
         store.SetProperty(p);
       },
       30, 2, 1},
      {"load", [&] { store.Load(); }, 10, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // Makes sure values have been read and kept before the change; otherwise a stale copy could go
    // unnoticed.
    text before(OBJ_ATTRIBUTE);  // read before the change
    c.change();
    text t(OBJ_ATTRIBUTE);
    EXPECT_EQ(t.GetSize(), c.size);
    EXPECT_EQ(t.GetOrigin(), c.origin);
    EXPECT_EQ(t.GetScope(), c.scope);
  }
}

TEST_F(Texts, ParsingAndCombining) {
  struct Case {
    text::attributeType_e which;
    const char* input;
    const char* name;
    const char* own;
    const char* occurrence;
    bool occurrenceDefined;
    const char* combined;
  };
  // Only the first "=" splits, so "REF=U1=A" has the value "U1=A". Input that ends in "=" defines
  // an empty value, which still hides the own value "keep". Input without "=" replaces the name
  // and leaves the values alone; null and "" do the same with an empty name.
  const Case cases[] = {
      {text::attOwn, "REF=U1=A", "REF", "U1=A", "", false, "REF=U1=A"},
      {text::attOccurrence, "REF=", "REF", "keep", "", true, "REF="},
      {text::attOwn, "NAME", "NAME", "keep", "", false, "NAME=keep"},
      {text::attOwn, nullptr, "", "keep", "", false, "=keep"},
      {text::attOwn, "", "", "keep", "", false, "=keep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input != nullptr ? c.input : "(null)");
    text t(OBJ_ATTRIBUTE);
    // Gives the own value a known content, so that a row which must not touch it can show that.
    t.SetAttValue(text::attOwn, "keep");
    t.SetValue(c.which, c.input);
    EXPECT_EQ(t.GetString(), c.name);
    EXPECT_EQ(t.GetAttValue(text::attOwn), c.own);
    EXPECT_EQ(t.GetAttValue(text::attOccurrence), c.occurrence);
    EXPECT_EQ(t.IsAttDefined(text::attOccurrence), c.occurrenceDefined);
    EXPECT_EQ(t.GetCombinedText(), c.combined);
  }

  text a(OBJ_ATTRIBUTE);
  a.SetValue("PART=7400");
  EXPECT_EQ(a.GetCombinedText(text::attOccurrence), "");  // undefined occurrence value
  EXPECT_EQ(a.GetCombinedText(), "PART=7400");
  // Once defined, the occurrence value wins in the plain combined form, while the own value stays
  // readable by asking for it.
  a.SetValue(text::attOccurrence, "PART=7402");
  EXPECT_EQ(a.GetCombinedText(), "PART=7402");
  EXPECT_EQ(a.GetCombinedText(text::attOwn), "PART=7400");
  a.SetCurrentAttValue("7404");  // the occurrence value is the current one
  EXPECT_EQ(a.GetAttValue(text::attOccurrence), "7404");
  EXPECT_EQ(a.GetAttValue(text::attOwn), "7400");
  // With the occurrence value gone, the own value is the current one again, so the next
  // SetCurrentAttValue writes there.
  a.ClearOATValue();
  EXPECT_FALSE(a.IsAttDefined(text::attOccurrence));
  a.SetCurrentAttValue("7408");
  EXPECT_EQ(a.GetAttValue(text::attOwn), "7408");

  // A plain text is not split at "=": the whole input is its string, whichever value is asked for.
  text free(OBJ_TEXT);
  free.SetValue("A=B");
  EXPECT_EQ(free.GetString(), "A=B");
  EXPECT_EQ(free.GetCombinedText(text::attOccurrence), "A=B");
  free.SetValue(nullptr);
  EXPECT_EQ(free.GetString(), "");
}

TEST_F(Texts, NamesKeepTheirPropertyType) {
  text t(OBJ_ATTRIBUTE);
  t.SetString("__Sys", Qrl::DataModel::ptSystem);
  // The mangled form carries the type inside the string, so a name can pass through plain
  // character data without losing it.
  const std::string mangled = t.GetTextValue().GetStringMangled();
  text u(OBJ_ATTRIBUTE);
  u.SetString(mangled.c_str());  // unmangled back into name and type
  EXPECT_EQ(u.GetString(), "__Sys");
  EXPECT_EQ(u.GetPropType(), Qrl::DataModel::ptSystem);
  // The name part in front of "=" is unmangled as well, not just a name set alone.
  u.SetValue((mangled + "=1").c_str());
  EXPECT_EQ(u.GetString(), "__Sys");
  EXPECT_EQ(u.GetPropType(), Qrl::DataModel::ptSystem);
  // A name that carries no type falls back to the user type instead of keeping the system type set
  // before.
  u.SetString("plain");
  EXPECT_EQ(u.GetPropType(), Qrl::DataModel::ptUser);

  // The type shares its room with the own value: every way of writing that
  // value keeps it.
  text::textValue v;
  v.SetStringTyped("__Sys", Qrl::DataModel::ptSystem);
  // A hundred characters are too many for a std::string to hold in place, so this also covers a
  // value stored on the heap.
  v.Value(text::attOwn) = text::attValue(std::string(100, 'x'), false);
  EXPECT_EQ(v.GetPropType(), Qrl::DataModel::ptSystem);
  v.Value(text::attOwn) = text::attValue();
  v.Reset(text::attOwn);
  v.Value(text::attOwn).SetDefined(true);
  EXPECT_EQ(v.GetPropType(), Qrl::DataModel::ptSystem);
  // A move has to bring the type along, and a later write to the moved value must not disturb it.
  text::textValue moved = std::move(v);
  moved.Value(text::attOwn) = text::attValue("1", true);
  EXPECT_EQ(moved.GetPropType(), Qrl::DataModel::ptSystem);
  EXPECT_EQ(moved.Value(text::attOwn), text::attValue("1", true));

  // The hex escape ends after E9 because z is not a hex digit. That byte lies outside ASCII and
  // must come through unchanged, while the z after it is raised.
  t.SetString("ab-c\xE9z", Qrl::DataModel::ptUser);
  t.SetAttValue(text::attOwn, "low");
  // Works on the name only; the own value "low" keeps its case.
  t.MakeUpperCase();
  EXPECT_EQ(t.GetString(), "AB-C\xE9Z");  // ASCII letters only
  EXPECT_EQ(t.GetAttValue(text::attOwn), "low");
}

TEST_F(Texts, Queries) {
  // Both spellings mark a pin number, but only on an attribute; a label with the same string does
  // not count.
  text pinNo(OBJ_ATTRIBUTE), pinName(OBJ_ATTRIBUTE), label(OBJ_LABEL);
  pinNo.SetString("#");
  pinName.SetString("Pin Number");
  label.SetString("#");
  EXPECT_TRUE(pinNo.IsPinNumber());
  EXPECT_TRUE(pinName.IsPinNumber());
  EXPECT_FALSE(label.IsPinNumber());

  text reset(OBJ_ATTRIBUTE);
  // For an attribute the leading "~" is looked for in the current value, so the occurrence value
  // "RESET" overrides the own "~RESET". A label has it in its string, and an empty string must
  // answer false.
  reset.SetValue("RST=~RESET");
  EXPECT_TRUE(reset.IsTextInverted());
  reset.SetValue(text::attOccurrence, "RST=RESET");
  EXPECT_FALSE(reset.IsTextInverted());
  text inverted(OBJ_LABEL);
  inverted.SetString("~CS");
  EXPECT_TRUE(inverted.IsTextInverted());
  inverted.SetString("");
  EXPECT_FALSE(inverted.IsTextInverted());

  EXPECT_EQ(text::GetInvertedDisplayValue("~CS"), "CS");
  EXPECT_EQ(text::GetInvertedDisplayValue(""), "");
}

TEST_F(Texts, CopyCloneAndEquality) {
  net owner(OBJ_NET);
  auto* t = new text(OBJ_ATTRIBUTE);
  t->SetValue("A=1");
  t->SetPosition(5, 6);
  t->SetStyleFlag(15, true);
  t->SetTextId(9);
  owner.AddText(t);

  std::unique_ptr<object> clone(t->CloneObject());
  auto* c = dynamic_cast<text*>(clone.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetOwner(), nullptr);
  EXPECT_EQ(c->GetNext(), nullptr);
  EXPECT_FALSE(c->GetStyleFlag(15));  // the transient bit is reset
  EXPECT_EQ(c->GetCombinedText(), "A=1");
  EXPECT_EQ(c->GetTextId().Value(), 9);
  EXPECT_TRUE(*c == *t);  // bit 15, owner and chain take no part
  // The text id does count in the comparison.
  c->SetTextId(10);
  EXPECT_FALSE(*c == *t);

  // A local object, so it must be out of the owner's chain before it goes out of scope; CopyState
  // sees to that here.
  text attached(OBJ_ATTRIBUTE);
  owner.AddText(&attached);
  attached.CopyState(*t);  // leaves its owner's chain
  EXPECT_EQ(attached.GetOwner(), nullptr);
  EXPECT_FALSE(owner.IsContained(&attached));
  EXPECT_TRUE(owner.IsContained(t));
  owner.ClearTexts();
}

TEST_F(Texts, ClearRelationsLeavesTheChain) {
  net n(OBJ_NET);
  segment s;
  auto* a = new text(OBJ_LABEL);
  auto* b = new text(OBJ_LABEL);
  n.AddText(a);
  n.AddText(b);
  a->SetSubObject(&s);
  std::list<text*> texts{a, b};
  text loose(OBJ_LABEL);
  texts.push_back(&loose);
  segment other;
  // Moves every listed text that has an owner to the new segment, whether or not it had one
  // before: a had one, b had none.
  text::UpdateTextsSubObjects(texts, &other);
  EXPECT_EQ(a->GetSegment(), &other);
  EXPECT_EQ(b->GetSegment(), &other);
  EXPECT_EQ(loose.GetSubObject(), nullptr);  // no owner

  a->ClearTextRelations();
  EXPECT_EQ(a->GetOwner(), nullptr);
  EXPECT_EQ(a->GetSubObject(), nullptr);
  EXPECT_EQ(n.GetFirstText(), b);
  EXPECT_EQ(b->GetNext(), nullptr);
  // No longer in the net's chain, so it has to be deleted separately.
  delete a;
  n.ClearTexts();
}

namespace {

struct Definition : Qrl::PropertyDefinition {
  bool visible = false;
  bool IsVisibleByDefault() const override { return visible; }
};

struct Table : Qrl::PropertyDefinitionTable {
  Definition def;
  // Counts the definitions given back, to be compared with the number of successful finds.
  int released = 0;
  // Two names share one definition and any other name gets null, which lets the test reach both
  // outcomes.
  const Qrl::PropertyDefinition* Find(const std::string& name) override {
    return name == "SHOWN" || name == "HIDDEN" ? &def : nullptr;
  }
  void Release(const Qrl::PropertyDefinition*) override { ++released; }
};

struct Project : Qrl::IProjectData {
  Table* table = nullptr;
  Qrl::ProjectSettings* GetProjectSettings() override { return nullptr; }
  Qrl::BusContents* GetBusContents() override { return nullptr; }
  Qrl::PropertyDefinitionTable* GetPropertyDefinitions() override { return table; }
};

struct ProjectFactory : Qrl::IInterfaceFactory {
  Table* table;
  // Goes up on creation and down on release, so 0 at the end means the calls were balanced.
  int live = 0;
  explicit ProjectFactory(Table* t) : table(t) {}
  Qrl::IInterface* CreateInterface() override {
    ++live;
    auto* p = new Project();
    p->table = table;
    return p;
  }
  void ReleaseInterface(Qrl::IInterface* i) override {
    --live;
    delete i;
  }
};

}  // namespace

TEST_F(Texts, DefaultVisibilityFromProjectData) {
  text t(OBJ_ATTRIBUTE);
  t.SetString("SHOWN");
  t.SetDefaultVisibility();  // no interface: hidden
  EXPECT_EQ(t.GetVisibility(), 0);

  Table table;
  auto factory = std::make_unique<ProjectFactory>(&table);
  // Ownership moves to the manager on the next line; this pointer is for reading the count while
  // the factory is still registered.
  ProjectFactory* f = factory.get();
  Qrl::InterfaceManager::Instance().RegisterFactory(Qrl::kIProjectData, std::move(factory));
  table.def.visible = true;
  t.SetDefaultVisibility();
  EXPECT_EQ(t.GetVisibility(), 3);
  table.def.visible = false;
  t.SetDefaultVisibility();
  EXPECT_EQ(t.GetVisibility(), 0);
  // Find returns null here, so there is nothing to give back and the count stays at 2 from the two
  // lookups of "SHOWN".
  t.SetString("UNKNOWN");
  t.SetDefaultVisibility();
  EXPECT_EQ(t.GetVisibility(), 0);
  EXPECT_EQ(table.released, 2);  // every definition found is given back
  EXPECT_EQ(f->live, 0);         // every instance is given back
  // The manager outlives this test, while the factory points at a local table, so it must not stay
  // registered.
  Qrl::InterfaceManager::Instance().UnregisterFactory(Qrl::kIProjectData);
}
