/*
 * Tests how attributes whose names begin with "@" are filled in from the block that holds them,
 * and how a registered migrator changes property types. The fixture builds a schematic block named
 * ABD on sheet 2 with a queue that logs; a test adds texts, calls the function and compares both
 * the texts and the log. Registering and storing are separate steps, so the pending and stored
 * lists and the store counter tell how far a call went.
 */
#include "model/texts/special_attributes.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "model/core/block.h"
#include "model/core/host_interfaces.h"
#include "model/core/object_alloc.h"
#include "model/model_fixture.h"
#include "model/nets/component.h"
#include "platform/registry/interface_manager.h"
#include "runtime/kzstr.h"
#include "settings/resolutions.h"
#include "support/fake_update_queue.h"

using model_test::Utils;

namespace {

// A queue that records what is registered and stores into a log; the stores
// whose numbers are listed fail (rolling back and emptying the queue).
struct NamedUpdatesQueue : test_support::QuietQueue {
  // The entry is put into words now, so it keeps the type the text has at this moment; a type
  // changed before the store does not show in it.
  void RegisterUpdate(object* o) override { pending.push_back("update " + Name(o)); }
  void RegisterRemove(object* o) override { pending.push_back("remove " + Name(o)); }
  // Stores are numbered from 1 and a failed one uses up its number: with failing = {2} the next
  // successful store is logged as "(3)".
  void Store(bool) override {
    ++stores;
    if (failing.count(stores) != 0) {
      pending.clear();
      throw std::string("store failed");
    }
    for (const std::string& p : pending) stored.push_back(p + " (" + std::to_string(stores) + ")");
    pending.clear();
  }
  void Discard() override { pending.clear(); }

  // Gives name and type, such as "C_DELAY:1"; an object that is no text, or a null pointer, gives
  // "?".
  static std::string Name(object* o) {
    auto* t = dynamic_cast<text*>(o);
    return t != nullptr ? t->GetString() + ":" + std::to_string(t->GetPropType()) : "?";
  }

  std::vector<std::string> pending, stored;
  std::set<int> failing;
  int stores = 0;
};

class Specials : public model_test::Model {
 protected:
  void SetUp() override {
    Model::SetUp();
    Utils().SetMode("HATS", 0);  // on by default
    b_ = std::make_unique<block>(KIND_SCHEMATIC);
    b_->SetNameOwned(kzStringDup("ABD"));
    b_->SetSheetName(Qrl::SheetName(2));
    queue_ = new NamedUpdatesQueue();
    b_->SetUpdateQueue(queue_);
  }
  void TearDown() override {
    // The block goes first, while the base fixture is still up, and takes the queue with it;
    // queue_ must not be used after this.
    b_.reset();
    Qrl::Model::SetHierarchyPathSource(installedPath_);
    Model::TearDown();
  }

  text* Add(const char* s, int x = 0, int y = 0) {
    text* t = q_alloc_attribute_def();
    t->SetValue(s);
    t->SetPosition(x, y);
    b_->AddObject(t, false);
    return t;
  }

  std::unique_ptr<block> b_;
  NamedUpdatesQueue* queue_ = nullptr;  // owned by the block
  // Read when the fixture is constructed, before a test can install a source of its own, so
  // TearDown puts back the earlier one.
  const Qrl::Model::HierarchyPathFn installedPath_ = Qrl::Model::GetHierarchyPathSource();
};

TEST_F(Specials, ValuesFromTheSheet) {
  struct Case {
    const char* before;
    int total;
    const char* after;
  };
  // A total of 0 leaves the value alone, while 5 replaces it. Names match without regard to case
  // and keep their spelling. "@NAME=abd" stays because it equals ABD but for case; ABC does not,
  // so it is replaced.
  const Case cases[] = {
      {"@SHEETTOTAL=3", 3, "@SHEETTOTAL=3"}, {"@SHEETTOTAL=3", 0, "@SHEETTOTAL=3"},
      {"@SheetTotal=3", 5, "@SheetTotal=5"}, {"@SHEET=1", 0, "@SHEET=2"},
      {"@NAME=abd", 0, "@NAME=abd"},         {"@NAME=ABC", 0, "@NAME=ABD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    text* t = Add(c.before);
    // Without a store the entry of the case before is still pending, and the count below would
    // include it.
    queue_->pending.clear();
    EXPECT_TRUE(ApplySpecialAttribute(b_.get(), t, c.total, false));
    EXPECT_EQ(t->GetCombinedText(), c.after);
    EXPECT_EQ(queue_->pending.size(), 1u);  // registered whether changed or not
  }
  EXPECT_EQ(queue_->stores, 0);
}

TEST_F(Specials, OnlyAttributesBeginningWithAtQualify) {
  text* foo = Add("@FOO=1");
  text* part = Add("PART=1");
  text label(OBJ_LABEL);
  label.SetValue("@NAME");
  // True means that the text is an "@" attribute, not that it was changed: @FOO gets no value.
  EXPECT_TRUE(ApplySpecialAttribute(b_.get(), foo, 3, true));
  EXPECT_FALSE(ApplySpecialAttribute(b_.get(), part, 3, true));
  EXPECT_FALSE(ApplySpecialAttribute(b_.get(), &label, 3, true));
  EXPECT_FALSE(ApplySpecialAttribute(b_.get(), nullptr, 3, true));
  EXPECT_TRUE(queue_->pending.empty());  // nothing registered, nothing stored
  EXPECT_EQ(queue_->stores, 0);
}

TEST_F(Specials, Coordinates) {
  text* t = Add("@XYCOORD=", 150, -25);
  Qrl::Metrics::Config::SetUnit(Utils(), Qrl::Metrics::Unit::Inch);
  // 100 units make an inch: 150 gives 1.500 in here and 1500 mil below.
  ApplySpecialAttribute(b_.get(), t, 0, true);
  EXPECT_EQ(t->GetAttValue(text::attOwn), "1.500, -0.250 in");
  EXPECT_EQ(queue_->stores, 1);
  Qrl::Metrics::Config::SetUnit(Utils(), Qrl::Metrics::Unit::Mil);
  ApplySpecialAttribute(b_.get(), t, 0, false);
  EXPECT_EQ(t->GetAttValue(text::attOwn), "1500, -250 mil");
  Qrl::Metrics::Config::SetUnit(Utils(), Qrl::Metrics::Unit::Millimetre);
  // 2000000000 / 100 * 25.4 = 508000000.00, a size at which a format such as %g would switch to an
  // exponent.
  t->SetPosition(2000000000, 0);  // no exponent however large
  ApplySpecialAttribute(b_.get(), t, 0, false);
  EXPECT_EQ(t->GetAttValue(text::attOwn), "508000000.00, 0.00 mm");
}

bool PathOfSheet(const block* b, std::string& name) {
  if (b->GetKind() != KIND_SCHEMATIC) return false;
  name = "\\TOP\\U1";
  return true;
}

TEST_F(Specials, HierarchyPath) {
  text* t = Add("@PATH=old");
  EXPECT_TRUE(ApplySpecialAttribute(b_.get(), t, 0, false));  // HATS off: untouched
  EXPECT_EQ(t->GetCombinedText(), "@PATH=old");
  EXPECT_TRUE(queue_->pending.empty());
  Utils().SetMode("HATS", 1);
  EXPECT_TRUE(ApplySpecialAttribute(b_.get(), t, 0, false));  // no database sheet: untouched
  EXPECT_EQ(t->GetCombinedText(), "@PATH=old");
  Qrl::Model::SetHierarchyPathSource(PathOfSheet);
  EXPECT_TRUE(ApplySpecialAttribute(b_.get(), t, 0, false));
  // The path goes to the occurrence value, and the own value "old" is emptied.
  EXPECT_EQ(t->GetAttValue(text::attOwn), "");
  EXPECT_EQ(t->GetAttValue(text::attOccurrence), "\\TOP\\U1");
  // The queue was last seen empty after the first call, so this counts the entries of the two
  // calls since.
  EXPECT_EQ(queue_->pending.size(), 2u);
}

TEST_F(Specials, WholeBlock) {
  text* total = Add("@SHEETTOTAL=1");
  text* name = Add("@name=x");
  text* again = Add("@SHEETTOTAL=2");
  // The name is matched without case and picks both totals; @name waits for the pass over all
  // attributes below.
  ApplySpecialAttributesByName(b_.get(), "@sheettotal", 4, true);
  EXPECT_EQ(total->GetCombinedText(), "@SHEETTOTAL=4");
  EXPECT_EQ(again->GetCombinedText(), "@SHEETTOTAL=4");
  EXPECT_EQ(name->GetCombinedText(), "@name=x");
  EXPECT_EQ(queue_->stores, 1);  // one store at the end
  ApplySpecialAttributes(b_.get(), 4, false);
  EXPECT_EQ(name->GetCombinedText(), "@name=ABD");
  EXPECT_EQ(queue_->stores, 1);
}

// ---- Migration ----

// Gives names beginning with "C_" the constraint type and "X_" the common one.
struct Migrator : Qrl::IAttributeMigrator {
  Qrl::DataModel::PropertyType MigratePropertyType(const text* a, const text::textValue& v,
                                                   Qrl::IConstraintPropertyManager*,
                                                   Qrl::PropertyDefinitionTable*) override {
    // Compares addresses: the value passed must be the text's own, not a copy.
    EXPECT_EQ(&v, &a->GetTextValue());
    const std::string& n = a->GetString();
    if (n.rfind("C_", 0) == 0) return Qrl::DataModel::ptConstraint;
    if (n.rfind("X_", 0) == 0) return Qrl::DataModel::ptCommon;
    return a->GetPropType();
  }
};

struct MigratorFactory : Qrl::IInterfaceFactory {
  Qrl::IInterface* CreateInterface() override {
    ++live;
    return new Migrator();
  }
  void ReleaseInterface(Qrl::IInterface* i) override {
    --live;
    delete i;
  }
  static inline int live = 0;
};

class Migration : public Specials {
 protected:
  void SetUp() override {
    Specials::SetUp();
    Qrl::InterfaceManager::Instance().RegisterFactory(Qrl::kIAttributeMigrator, std::make_unique<MigratorFactory>());
    delay_ = Add("C_DELAY=5");
    common_ = Add("X_VALUE=1");
    plain_ = Add("PLAIN=1");
    system_ = Add("C_SYS=1");
    // The "C_" name would make the migrator answer constraint, so only the system type keeps this
    // one as it is.
    system_->SetPropType(Qrl::DataModel::ptSystem);
    component* c = q_alloc_comp();
    b_->AddObject(c, false);
    onComponent_ = q_alloc_attribute_def();
    // Also a "C_" name: were the texts of components migrated, this one would change.
    onComponent_->SetValue("C_PIN=1");
    c->AddText(onComponent_);
  }
  void TearDown() override {
    // After the test that unregisters the factory itself this is a second call, which has to be
    // harmless.
    Qrl::InterfaceManager::Instance().UnregisterFactory(Qrl::kIAttributeMigrator);
    EXPECT_EQ(MigratorFactory::live, 0);
    Specials::TearDown();
  }
  text *delay_, *common_, *plain_, *system_, *onComponent_;
};

TEST_F(Migration, RemovedUnderTheOldTypeAndStoredUnderTheNew) {
  EXPECT_TRUE(MigrateBlockAttributes(b_.get()));
  EXPECT_EQ(delay_->GetPropType(), Qrl::DataModel::ptConstraint);
  EXPECT_EQ(common_->GetPropType(), Qrl::DataModel::ptCommon);
  EXPECT_EQ(plain_->GetPropType(), Qrl::DataModel::ptUser);
  EXPECT_EQ(system_->GetPropType(), Qrl::DataModel::ptSystem);       // type 4 is kept
  EXPECT_EQ(onComponent_->GetPropType(), Qrl::DataModel::ptUser);  // component attributes are kept
  // The numbers are types: 1 user, 5 constraint, 0 common. The removals must be registered before
  // the types change, or they would name the new types.
  EXPECT_EQ(queue_->stored, (std::vector<std::string>{"remove C_DELAY:1 (1)", "remove X_VALUE:1 (1)",
                                                      "update C_DELAY:5 (2)", "update X_VALUE:0 (2)"}));
}

TEST_F(Migration, WithoutMigratorNothingChanges) {
  Qrl::InterfaceManager::Instance().UnregisterFactory(Qrl::kIAttributeMigrator);
  EXPECT_TRUE(MigrateBlockAttributes(b_.get()));
  EXPECT_EQ(delay_->GetPropType(), Qrl::DataModel::ptUser);
  EXPECT_TRUE(queue_->stored.empty());
}

TEST_F(Migration, AFailedRemovalChangesNothing) {
  queue_->failing = {1};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(MigrateBlockAttributes(b_.get()));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Attribute migration of ABD stopped"), std::string::npos);
  // Types change only once the removal is stored, so a failure there leaves the attribute as it
  // was.
  EXPECT_EQ(delay_->GetPropType(), Qrl::DataModel::ptUser);
  EXPECT_EQ(queue_->stores, 1);  // stopped before the second store
  EXPECT_TRUE(queue_->pending.empty());
}

TEST_F(Migration, AFailedSecondStoreKeepsTheAttributesRegistered) {
  queue_->failing = {2};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(MigrateBlockAttributes(b_.get()));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("wait for the next store"), std::string::npos);
  EXPECT_EQ(delay_->GetPropType(), Qrl::DataModel::ptConstraint);
  // The queue dropped its entries when the store failed, so these were registered anew. The
  // removals are already stored by now, and losing the updates would lose the attributes.
  EXPECT_EQ(queue_->pending, (std::vector<std::string>{"update C_DELAY:5", "update X_VALUE:0"}));
  b_->StoreUpdateQueue();  // the next store writes them
  EXPECT_EQ(queue_->stored.back(), "update X_VALUE:0 (3)");
}

}  // namespace
