// Configurations, hierarchy paths, occurrences with their own attributes,
// flattening, flat nets and the snapshot's global net alias list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/pellan_access.h"
#include "platform/db/session.h"
#include "tests/platform/db/db_fixture.h"

using namespace Pellan;

namespace {

// top: instances S1 and S2 of "sub" (whose child block is "child") and L1 of
// "leaf"; child: instances C1 and C2 of "leaf" and the net W.
struct Design {
  // Index values rather than containers, because they stay usable after Build has closed its
  // database: the tests open the file again and look the objects up by them. c1pin is the pin of
  // the instance C1, not that of the definition "leaf".
  Index top, child, s1, s2, l1, c1, c2, c1pin, w, topNet;
};

class DbHierarchy : public DbTest {
 protected:
  // Makes the design through a database object of its own, which goes when the method returns, so
  // the tests read what was stored. A failed assertion leaves only this method, which is why
  // callers check HasFatalFailure afterwards.
  void Build(Design& d) {
    PellanPI db;
    ContainerT<ISnapshot const> snapshot;
    MutableContainerT<ISnapshot> locked;
    OpenMain(db, snapshot, locked);
    MutableContainerT<IComp> leaf, sub, comp;
    MutableContainerT<IPin> pin;
    MutableContainerT<IBlock> top, child;
    MutableContainerT<INet> net;
    ASSERT_TRUE(Ok(locked->AddCompDefinition(leaf, "lib", "leaf.1", "leaf.1", {eCompTypeSymbol})));
    // One pin on the definition means one pin on each instance of "leaf". The row counts in the
    // tests below rest on this.
    ASSERT_TRUE(Ok(leaf->AddPin(pin, "A", {ePinTypeIn})));
    ASSERT_TRUE(Ok(locked->AddCompDefinition(sub, "lib", "sub.1", "sub.1", {eCompTypeHierarchical})));
    ASSERT_TRUE(Ok(locked->AddBlock(child, "child", true)));
    // This link is what lets a path go down from S1 or S2 into "child". Both instances share the
    // one block.
    ASSERT_TRUE(Ok(sub->SetChildBlock(child)));
    ASSERT_TRUE(Ok(locked->AddBlock(top, "top", false)));
    ASSERT_TRUE(Ok(top->GetIndex(d.top)));
    ASSERT_TRUE(Ok(child->GetIndex(d.child)));
    // Each row gives a label, the definition to place and where to store the new Index. The last
    // two are pointers, so the containers are not copied.
    for (auto [label, def, out] : {std::tuple{"S1", &sub, &d.s1}, {"S2", &sub, &d.s2}, {"L1", &leaf, &d.l1}}) {
      ASSERT_TRUE(Ok(top->AddComp(comp, *def, label)));
      ASSERT_TRUE(Ok(comp->GetIndex(*out)));
    }
    ASSERT_TRUE(Ok(child->AddComp(comp, leaf, "C1")));
    ASSERT_TRUE(Ok(comp->GetIndex(d.c1)));
    IteratorT<IPin const> pins;
    // The iterator starts on the first pin, and "leaf" has just one, so no loop is needed to reach
    // C1's pin.
    ASSERT_TRUE(Ok(comp->GetIterPins(pins)));
    ASSERT_TRUE(Ok(pins->GetIndex(d.c1pin)));
    ASSERT_TRUE(Ok(child->AddComp(comp, leaf, "C2")));
    ASSERT_TRUE(Ok(comp->GetIndex(d.c2)));
    ASSERT_TRUE(Ok(child->AddNet(net, "W", {eNetTypeSignal})));
    ASSERT_TRUE(Ok(net->GetIndex(d.w)));
    ASSERT_TRUE(Ok(top->AddNet(net, "T", {eNetTypeSignal})));
    ASSERT_TRUE(Ok(net->GetIndex(d.topNet)));
    MutableContainerT<IConfig> config;
    // The configuration is found by the name of its top block, "top". The block "child" gets none,
    // which a test below relies on.
    ASSERT_TRUE(Ok(locked->AddDefaultConfig(config, "top")));
  }

  // Collects the labels in the order the path lists its components. emplace_back adds an empty
  // string and GetLabel fills it in place, so a failed call would show as an empty label as well
  // as a failed check.
  static std::vector<std::string> Labels(const IPath& path) {
    std::vector<std::string> labels;
    IteratorT<IComp const> comps;
    EXPECT_TRUE(Ok(path.GetIterComps(comps)));
    for (; comps.IsValid(); ++comps) {
      EXPECT_TRUE(Ok(comps->GetLabel(labels.emplace_back())));
    }
    return labels;
  }
};

}  // namespace

TEST_F(DbHierarchy, PathsFollowTheChainOfInstances) {
  Design d;
  Build(d);
  if (HasFatalFailure()) return;
  Opened opened;
  Open(opened);
  auto& [db, snapshot, locked, uid] = opened;

  ContainerT<IConfig const> config;
  ASSERT_TRUE(Ok(snapshot->GetDefaultConfig(config, "top")));
  String name;
  ASSERT_TRUE(Ok(config->GetName(name)));
  EXPECT_EQ(name, "top");
  MutableContainerT<IConfig> again;
  // A second configuration for the same block is refused, and so is one for a block that does not
  // exist.
  EXPECT_TRUE(Fails(locked->AddDefaultConfig(again, "top"), eCategoryModel, eCodeNameExists));
  EXPECT_TRUE(Fails(locked->AddDefaultConfig(again, "none"), eCategoryModel, eCodeNotFound));
  // "child" is a block of the design but has no configuration, so the look-up fails.
  EXPECT_TRUE(Fails(snapshot->GetDefaultConfig(config, "child"), eCategoryModel, eCodeNotFound));
  // The failed look-up above was given this same container, so the configuration is fetched again
  // before it is used.
  ASSERT_TRUE(Ok(snapshot->GetDefaultConfig(config, "top")));

  ContainerT<IPath const> path, same;
  // An empty chain is the path of the top block itself, so its components are those placed
  // directly in "top".
  ASSERT_TRUE(Ok(config->GetPathByHierarchyIndexes(path, {})));
  EXPECT_EQ(Labels(*path), (std::vector<std::string>{"S1", "S2", "L1"}));
  ASSERT_TRUE(Ok(config->GetPathByHierarchyIndexes(path, {d.s2})));
  ASSERT_TRUE(Ok(config->GetPathByHierarchyIndexes(same, {d.s2})));  // one path per chain
  Index a, b;
  ASSERT_TRUE(Ok(path->GetIndex(a)));
  ASSERT_TRUE(Ok(same->GetIndex(b)));
  // The same chain asked for twice gives one stored path, not two that look alike.
  EXPECT_EQ(a, b);
  ListT<Index> chain;
  ASSERT_TRUE(Ok(path->GetListHierarchyIndexes(chain)));
  EXPECT_EQ(chain, (ListT<Index>{d.s2}));
  ASSERT_TRUE(Ok(path->GetHierarchicalName('\\', name)));
  // With one instance in the chain the separator has nothing to separate and does not appear.
  EXPECT_EQ(name, "S2");
  // The path through S2 lists the contents of the block behind S2, not S2 itself.
  EXPECT_EQ(Labels(*path), (std::vector<std::string>{"C1", "C2"}));

  // Chains that break: a leaf instance, an instance of another block, a
  // net's Index.
  for (const ListT<Index>& broken : {ListT<Index>{d.l1}, ListT<Index>{d.c1}, ListT<Index>{d.s1, d.s1},
                                     ListT<Index>{d.topNet}})
    EXPECT_TRUE(Fails(config->GetPathByHierarchyIndexes(same, broken), eCategoryModel, eCodeNoObject));

  // Occurrences only of the path's own block.
  ContainerT<IComp const> occurrence;
  // S1 lies in "top", while this path shows "child", so it has no occurrence here.
  EXPECT_TRUE(Fails(path->GetCompInPath(occurrence, d.s1), eCategoryModel, eCodeNoObject));
  ASSERT_TRUE(Ok(path->GetCompInPath(occurrence, d.c1)));
  Index occ;
  ASSERT_TRUE(Ok(occurrence->GetIndex(occ)));
  // An occurrence is an object with a type and Index of its own, apart from the instance it stands
  // for.
  EXPECT_EQ(occ.GetType(), eObjOccComp);
  ContainerT<IComp const> reopened;
  // It can be fetched by that Index without going through the path, and it answers with the label
  // of its instance.
  ASSERT_TRUE(Ok(uid.GetComp(reopened, occ)));
  ASSERT_TRUE(Ok(reopened->GetLabel(name)));
  EXPECT_EQ(name, "C1");

  // Flat nets: a net of the path's block.
  ContainerT<INet const> w, t;
  ContainerT<IFlatNet const> flat;
  ASSERT_TRUE(Ok(uid.GetNet(w, d.w)));
  ASSERT_TRUE(Ok(uid.GetNet(t, d.topNet)));
  // The flat net is asked for with the Index of the path, which is still in a from the comparison
  // above.
  ASSERT_TRUE(Ok(w->GetFlatNetInPath(flat, a)));
  ASSERT_TRUE(Ok(flat->GetName(name)));
  EXPECT_EQ(name, "W");
  // T is a net of "top" and this path shows "child", so the pair does not fit.
  EXPECT_TRUE(Fails(t->GetFlatNetInPath(flat, a), eCategoryModel, eCodeNoObject));
}

TEST_F(DbHierarchy, OccurrenceAttributesSurviveFlattening) {
  Design d;
  Build(d);
  if (HasFatalFailure()) return;
  {
    // The inner scope closes this opening before the file is opened again below, so the last
    // checks read stored values.
    Opened opened;
    Open(opened);
    auto& [db, snapshot, locked, uid] = opened;
    ContainerT<IConfig const> config;
    ContainerT<IPath const> path;
    ASSERT_TRUE(Ok(snapshot->GetDefaultConfig(config, "top")));
    ASSERT_TRUE(Ok(config->GetPathByHierarchyIndexes(path, {d.s1})));

    // The instance's own value and the occurrence's: the list holds both,
    // the occurrence's last.
    ContainerT<IComp const> c1, occurrence;
    MutableContainerT<IComp> lockedC1, lockedOcc;
    ASSERT_TRUE(Ok(uid.GetComp(c1, d.c1)));
    ASSERT_TRUE(Ok(LockerT<IComp>::Lock(c1, lockedC1)));
    // The instance takes its value as eAttrType2 and the occurrence takes its own as eAttrType3,
    // so the two REFDES values stand side by side.
    ASSERT_TRUE(Ok(lockedC1->SetAttribute("REFDES", "U1", eAttrType2)));
    ASSERT_TRUE(Ok(path->GetCompInPath(occurrence, d.c1)));
    ASSERT_TRUE(Ok(LockerT<IComp>::Lock(occurrence, lockedOcc)));
    ASSERT_TRUE(Ok(lockedOcc->SetAttribute("REFDES", "U7", eAttrType3)));
    // An occurrence refuses the instance's type of attribute. U1 therefore stays as it was, as the
    // list below shows.
    EXPECT_TRUE(Fails(lockedOcc->SetAttribute("REFDES", "U8", eAttrType2), eCategoryModel, eCodeWrongKind));
    ListAttribute list;
    ASSERT_TRUE(Ok(occurrence->GetAttributes(list)));
    EXPECT_EQ(list, (ListAttribute{{"REFDES", "U1", eAttrType2}, {"REFDES", "U7", eAttrType3}}));
    String value;
    // Asked for the instance's type, the occurrence answers with the value of C1.
    ASSERT_TRUE(Ok(occurrence->GetAttribute("REFDES", value, eAttrType2)));
    EXPECT_EQ(value, "U1");
    ASSERT_TRUE(Ok(c1->GetAttributes(list)));
    EXPECT_EQ(list.size(), 1u);  // the instance does not see the occurrence's value

    ContainerT<IPin const> pin;
    MutableContainerT<IPin> lockedPin;
    ASSERT_TRUE(Ok(path->GetPinInPath(pin, d.c1pin)));
    ASSERT_TRUE(Ok(LockerT<IPin>::Lock(pin, lockedPin)));
    // Set on the pin's occurrence under S1 and read back at the end of the test, after three
    // flattenings and a reopening.
    ASSERT_TRUE(Ok(lockedPin->SetAttribute("#", "12", eAttrType3)));
    ContainerT<IComp const> parent;
    ASSERT_TRUE(Ok(pin->GetParent(parent)));
    Index a, b;
    ASSERT_TRUE(Ok(parent->GetIndex(a)));
    ASSERT_TRUE(Ok(occurrence->GetIndex(b)));
    // The parent of an occurrence pin is the occurrence of the component, the same object that
    // GetCompInPath gives, and not the instance C1.
    EXPECT_EQ(a, b);

    MutableContainerT<IConfig> lockedConfig;
    ASSERT_TRUE(Ok(LockerT<IConfig>::Lock(config, lockedConfig)));
    ASSERT_TRUE(Ok(lockedConfig->SetFlatteningMode(0)));
    // A refused mode leaves the stored one alone: it still reads 0 below.
    EXPECT_TRUE(Fails(lockedConfig->SetFlatteningMode(2), eCategoryModel, eCodeInvalidArgument));
    ASSERT_TRUE(Ok(lockedConfig->Flatten()));
    // Run twice on purpose: the second run must add no path and drop no occurrence.
    ASSERT_TRUE(Ok(lockedConfig->Flatten()));
    int32_t mode = -1;
    ASSERT_TRUE(Ok(config->GetFlatteningMode(mode)));
    EXPECT_EQ(mode, 0);
    IteratorT<IPath const> paths;
    ASSERT_TRUE(Ok(config->GetIterPaths(paths)));
    EXPECT_EQ(paths.GetCount(), 3u);  // the top, S1 and S2
    // The occurrence was made before the flattening. It is kept and not made anew, so the
    // container and the value U7 still hold.
    EXPECT_TRUE(occurrence.IsValid());
    ASSERT_TRUE(Ok(occurrence->GetAttribute("REFDES", value, eAttrType3)));
    EXPECT_EQ(value, "U7");

    // Removing S2 and C2: their path and occurrences go, the rest stays.
    ContainerT<IBlock const> top, child;
    MutableContainerT<IBlock> lockedTop, lockedChild;
    ASSERT_TRUE(Ok(uid.GetBlock(top, d.top)));
    ASSERT_TRUE(Ok(uid.GetBlock(child, d.child)));
    ASSERT_TRUE(Ok(LockerT<IBlock>::Lock(top, lockedTop)));
    ASSERT_TRUE(Ok(LockerT<IBlock>::Lock(child, lockedChild)));
    ContainerT<IPath const> s2;
    ContainerT<IComp const> c2;
    // Both are fetched before the removal, so there is something to watch becoming invalid.
    ASSERT_TRUE(Ok(config->GetPathByHierarchyIndexes(s2, {d.s2})));
    ASSERT_TRUE(Ok(path->GetCompInPath(c2, d.c2)));
    // The two removals are of different kinds: S2 takes a whole path with it, while C2 leaves the
    // shared block and so takes its occurrence under S1.
    ASSERT_TRUE(Ok(lockedTop->RemoveComp(d.s2)));
    ASSERT_TRUE(Ok(lockedChild->RemoveComp(d.c2)));
    ASSERT_TRUE(Ok(lockedConfig->Flatten()));
    EXPECT_FALSE(s2.IsValid());
    EXPECT_FALSE(c2.IsValid());
    ASSERT_TRUE(Ok(config->GetIterPaths(paths)));
    // The top and S1 remain of the three paths.
    EXPECT_EQ(paths.GetCount(), 2u);
    // C2 was removed from the block "child" itself, so the path through S1 now shows C1 alone.
    EXPECT_EQ(Labels(*path), (std::vector<std::string>{"C1"}));
  }

  // From the reopened file.
  Opened opened;
  Open(opened);
  auto& [db, snapshot, locked, uid] = opened;
  ContainerT<IConfig const> config;
  ContainerT<IPath const> path;
  ContainerT<IComp const> occurrence;
  ContainerT<IPin const> pin;
  ASSERT_TRUE(Ok(snapshot->GetDefaultConfig(config, "top")));
  ASSERT_TRUE(Ok(config->GetPathByHierarchyIndexes(path, {d.s1})));
  ASSERT_TRUE(Ok(path->GetCompInPath(occurrence, d.c1)));
  String value;
  // The occurrence is reached by the same chain and instance as before, and its own value came
  // back from the file.
  ASSERT_TRUE(Ok(occurrence->GetAttribute("REFDES", value, eAttrType3)));
  EXPECT_EQ(value, "U7");
  ASSERT_TRUE(Ok(path->GetPinInPath(pin, d.c1pin)));
  ASSERT_TRUE(Ok(pin->GetAttribute("#", value, eAttrType3)));
  EXPECT_EQ(value, "12");
}

TEST_F(DbHierarchy, APathsOccurrencesAreMadeTogetherOnTheFirstRequest) {
  Design d;
  Build(d);
  if (HasFatalFailure()) return;
  Opened opened;
  Open(opened);
  auto& [db, snapshot, locked, uid] = opened;
  ContainerT<IConfig const> config;
  ContainerT<IPath const> path;
  ASSERT_TRUE(Ok(snapshot->GetDefaultConfig(config, "top")));
  ASSERT_TRUE(Ok(config->GetPathByHierarchyIndexes(path, {d.s1})));
  // Counts the rows of occurrence components and occurrence pins together.
  const std::string occurrences = "SELECT count(*) FROM object WHERE kind IN (12, 13)";
  // Taken after the path was made, so the differences below count occurrences alone.
  const int64_t before = Query(occurrences);
  ContainerT<IPin const> pin;
  // Asks for a single pin, yet the whole block's occurrences appear: two components and two pins,
  // four rows.
  ASSERT_TRUE(Ok(path->GetPinInPath(pin, d.c1pin)));
  EXPECT_EQ(Query(occurrences), before + 4);  // C1 and C2 with a pin each
  ContainerT<IComp const> c2;
  // C2 was never asked for before, but its occurrence already exists, so the count does not move.
  ASSERT_TRUE(Ok(path->GetCompInPath(c2, d.c2)));
  ContainerT<IPin const> again;
  ASSERT_TRUE(Ok(path->GetPinInPath(again, d.c1pin)));
  EXPECT_EQ(Query(occurrences), before + 4);
  Index first, second;
  ASSERT_TRUE(Ok(pin->GetIndex(first)));
  ASSERT_TRUE(Ok(again->GetIndex(second)));
  EXPECT_EQ(first, second);
  // Another path of the same block gets occurrences of its own.
  ContainerT<IPath const> other;
  ASSERT_TRUE(Ok(config->GetPathByHierarchyIndexes(other, {d.s2})));
  // S2 leads to the same block and the same instance pin, but the occurrence is a different
  // object. Four more rows come with it: before + 8.
  ASSERT_TRUE(Ok(other->GetPinInPath(again, d.c1pin)));
  ASSERT_TRUE(Ok(again->GetIndex(second)));
  EXPECT_NE(first, second);
  EXPECT_EQ(Query(occurrences), before + 8);
}

// The occurrence pins and flat nets a flattening makes are read back from
// the file, not from the row cache: in the transaction that made them they
// answer as the file holds them, a second flattening keeps them, and a
// removed instance takes its occurrences' pins along.
TEST_F(DbHierarchy, AFlatteningsOccurrencePinsAndFlatNetsReadBackInItsTransaction) {
  Design d;
  Build(d);
  if (HasFatalFailure()) return;
  Opened opened;
  Open(opened);
  auto& [db, snapshot, locked, uid] = opened;
  ContainerT<IConfig const> config;
  MutableContainerT<IConfig> lockedConfig;
  ASSERT_TRUE(Ok(snapshot->GetDefaultConfig(config, "top")));
  ASSERT_TRUE(Ok(LockerT<IConfig>::Lock(config, lockedConfig)));
  // The transaction stays open until the commit far below, so the two flattenings, the look-ups,
  // the removal and the last flattening all happen inside it.
  ASSERT_TRUE(Ok(snapshot->BeginWholeTransaction()));
  ASSERT_TRUE(Ok(lockedConfig->Flatten()));

  ContainerT<IPath const> s1;
  ASSERT_TRUE(Ok(config->GetPathByHierarchyIndexes(s1, {d.s1})));
  Index s1Index;
  ASSERT_TRUE(Ok(s1->GetIndex(s1Index)));
  ContainerT<IPin const> pin, again;
  ASSERT_TRUE(Ok(s1->GetPinInPath(pin, d.c1pin)));
  ContainerT<IComp const> parent, occurrence;
  // The pin must lead to the same occurrence that the path gives for C1, although nothing has been
  // committed yet.
  ASSERT_TRUE(Ok(pin->GetParent(parent)));
  ASSERT_TRUE(Ok(s1->GetCompInPath(occurrence, d.c1)));
  Index a, b;
  ASSERT_TRUE(Ok(parent->GetIndex(a)));
  ASSERT_TRUE(Ok(occurrence->GetIndex(b)));
  EXPECT_EQ(a, b);
  ContainerT<INet const> w, net;
  ContainerT<IFlatNet const> flat;
  ASSERT_TRUE(Ok(uid.GetNet(w, d.w)));
  ASSERT_TRUE(Ok(w->GetFlatNetInPath(flat, s1Index)));
  ASSERT_TRUE(Ok(flat->GetNet(net)));
  ASSERT_TRUE(Ok(net->GetIndex(a)));
  // The flat net leads back to the net of the block it was made from.
  EXPECT_EQ(a, d.w);

  ASSERT_TRUE(Ok(lockedConfig->Flatten()));
  ASSERT_TRUE(Ok(s1->GetPinInPath(again, d.c1pin)));
  ASSERT_TRUE(Ok(pin->GetIndex(a)));
  ASSERT_TRUE(Ok(again->GetIndex(b)));
  // The second flattening kept the pin: the Index is the one from before it.
  EXPECT_EQ(a, b);
  ContainerT<IBlock const> child;
  MutableContainerT<IBlock> lockedChild;
  ASSERT_TRUE(Ok(uid.GetBlock(child, d.child)));
  ASSERT_TRUE(Ok(LockerT<IBlock>::Lock(child, lockedChild)));
  ASSERT_TRUE(Ok(lockedChild->RemoveComp(d.c1)));
  ASSERT_TRUE(Ok(lockedConfig->Flatten()));
  // C1 is gone from the block, so its occurrence's pin is gone too. W was not touched, and its
  // flat net stays valid.
  EXPECT_FALSE(pin.IsValid());
  EXPECT_TRUE(flat.IsValid());
  // Committed before the counts below, which are taken with queries of the file.
  ASSERT_TRUE(Ok(snapshot->CommitTransaction()));
  // C2 under S1 and S2, and L1; W under S1 and S2, and T.
  EXPECT_EQ(Query("SELECT count(*) FROM object WHERE kind = 13"), 3);
  EXPECT_EQ(Query("SELECT count(*) FROM object WHERE kind = 15"), 3);
}

// What a flattening walks (a block's instances with their definitions and
// pins, its nets) is the same whether the caches hold it or it comes from
// the file, and read from the file it fills no cache.
TEST_F(DbHierarchy, AnOutlineReadsTheSameFromTheCachesAsFromTheFile) {
  PellanPI db;
  ContainerT<ISnapshot const> snapshot;
  MutableContainerT<ISnapshot> locked;
  OpenMain(db, snapshot, locked);
  MutableContainerT<IBlock> top;
  // Named for the number of pins they get: two, none and three.
  MutableContainerT<IComp> two, none, three;
  MutableContainerT<IPin> pin;
  ASSERT_TRUE(Ok(locked->AddBlock(top, "top", false)));
  ASSERT_TRUE(Ok(locked->AddCompDefinition(two, "lib", "two.1", "two.1", {eCompTypeSymbol})));
  ASSERT_TRUE(Ok(two->AddPin(pin, "A", {ePinTypeIn})));
  ASSERT_TRUE(Ok(two->AddPin(pin, "B", {ePinTypeIn})));
  ASSERT_TRUE(Ok(locked->AddCompDefinition(none, "lib", "none.1", "none.1", {eCompTypeSymbol})));
  ASSERT_TRUE(Ok(locked->AddCompDefinition(three, "lib", "three.1", "three.1", {eCompTypeSymbol})));
  for (const char* name : {"X", "Y", "Z"}) ASSERT_TRUE(Ok(three->AddPin(pin, name, {ePinTypeIn})));
  // Instances without pins first, between others and last; nets made
  // between them share the block's container.
  detail::RowStore::Outline expected, nets;
  // The order gives 0, 2, 0, 3, 2 and 0 pins, so an instance without pins comes first, in the
  // middle and last.
  for (const auto* def : {&none, &two, &none, &three, &two, &none}) {
    MutableContainerT<IComp> comp;
    MutableContainerT<INet> net;
    // The label takes the number of rows so far, U0 to U5, so it must be made before the line
    // below adds a row.
    ASSERT_TRUE(Ok(top->AddComp(comp, *def, "U" + std::to_string(expected.rows.size()))));
    ASSERT_TRUE(Ok(comp->GetIndex(expected.rows.emplace_back())));
    ASSERT_TRUE(Ok((*def)->GetIndex(expected.refs.emplace_back())));
    IteratorT<IPin const> pins;
    ASSERT_TRUE(Ok(comp->GetIterPins(pins)));
    // The pins of all instances go into one list, one instance after another.
    for (; pins.IsValid(); ++pins) ASSERT_TRUE(Ok(pins->GetIndex(expected.below.emplace_back())));
    // Stores where this instance's pins end in that list. The six instances give 0, 2, 2, 5, 7, 7,
    // so the fourth has the pins from 2 up to 5, and an instance without pins repeats the end
    // before it.
    expected.ends.push_back(expected.below.size());
    ASSERT_TRUE(Ok(top->AddNet(net, "N" + std::to_string(nets.rows.size()), {eNetTypeSignal})));
    ASSERT_TRUE(Ok(net->GetIndex(nets.rows.emplace_back())));
    // A net has no definition, so its place in refs holds an empty Index. The lists below and ends
    // stay empty for nets, as they are read with eObjNone as the kind beneath.
    nets.refs.emplace_back();
  }
  Index topIndex;
  ASSERT_TRUE(Ok(top->GetIndex(topIndex)));
  std::shared_ptr<detail::Session> session;
  ASSERT_TRUE(Ok(detail::Session::Join(path_, false, {}, true, session)));
  detail::RowStore& rows = session->Rows();
  // All four lists must match, order included.
  const auto same = [](const detail::RowStore::Outline& a, const detail::RowStore::Outline& b) {
    return a.rows == b.rows && a.refs == b.refs && a.below == b.below && a.ends == b.ends;
  };
  for (const bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "from the caches" : "from the file");
    // The first round reads with the caches as the building left them. The second drops them
    // first, so the same calls have to go to the file.
    if (!cached) rows.Clear();
    detail::RowStore::Outline comps, netList, nothing;
    ASSERT_TRUE(Ok(rows.ReadOutline(topIndex, eObjComp, eObjPin, comps)));
    ASSERT_TRUE(Ok(rows.ReadOutline(topIndex, eObjNet, eObjNone, netList)));
    // The first row is an instance of "none", so asking for its pins must succeed with an empty
    // outline.
    ASSERT_TRUE(Ok(rows.ReadOutline(expected.rows[0], eObjPin, eObjNone, nothing)));
    EXPECT_TRUE(same(comps, expected));
    EXPECT_TRUE(same(netList, nets));
    EXPECT_TRUE(nothing.rows.empty());
    if (!cached) {
      // Reading an outline from the file must not fill the cache, so after the clearing above
      // there are still no rows in it.
      EXPECT_EQ(rows.CachedRows(), 0u);
    }
  }
  // Comes last, since rows is a reference into the session.
  session->Leave(true);
}

TEST_F(DbHierarchy, FlattenStopsAtADesignThatContainsItself) {
  PellanPI db;
  ContainerT<ISnapshot const> snapshot;
  MutableContainerT<ISnapshot> locked;
  OpenMain(db, snapshot, locked);
  MutableContainerT<IBlock> loop;
  MutableContainerT<IComp> def, comp;
  ASSERT_TRUE(Ok(locked->AddBlock(loop, "loop", false)));
  ASSERT_TRUE(Ok(locked->AddCompDefinition(def, "lib", "loop.1", "loop.1", {eCompTypeHierarchical})));
  // Closes the circle: the definition opens into "loop", and the line below places an instance of
  // it in "loop" itself.
  ASSERT_TRUE(Ok(def->SetChildBlock(loop)));
  ASSERT_TRUE(Ok(loop->AddComp(comp, def, "X")));
  MutableContainerT<IConfig> config;
  ASSERT_TRUE(Ok(locked->AddDefaultConfig(config, "loop")));
  // The flattening ends and succeeds; a block that contains itself is not reported as an error.
  ASSERT_TRUE(Ok(config->Flatten()));
  IteratorT<IPath const> paths;
  ASSERT_TRUE(Ok(config->GetIterPaths(paths)));
  // Just the path of the top block. X would lead back into "loop", so it gets no path, where
  // following it would never end.
  EXPECT_EQ(paths.GetCount(), 1u);
}

TEST_F(DbHierarchy, GlobalNetAliasesAreKeptWithTheSnapshot) {
  // Groups of two and three names, so the lengths of the inner lists have to survive the storing
  // as well.
  const ListT<ListT<String>> aliases{{"GND", "VSS"}, {"VCC", "VDD", "P5V"}};
  {
    PellanPI db;
    ContainerT<ISnapshot const> snapshot;
    MutableContainerT<ISnapshot> locked;
    OpenMain(db, snapshot, locked);
    // Starts with an entry in it, to show that the call replaces the list and does not add to it.
    ListT<ListT<String>> stored{{"stale"}};
    ASSERT_TRUE(Ok(snapshot->GetListGlobalNetsAliases(stored)));
    EXPECT_TRUE(stored.empty());
    // The cast reaches the writing method through a read-only container. The call itself still
    // refuses, as the object was not locked through it.
    EXPECT_TRUE(Fails(const_cast<ISnapshot&>(*snapshot).SetListGlobalNetsAliases(aliases), eCategoryLock,
                      eCodeNotLocked));
    ASSERT_TRUE(Ok(locked->SetListGlobalNetsAliases(aliases)));
  }
  PellanPI db;
  ContainerT<ISnapshot const> snapshot;
  MutableContainerT<ISnapshot> locked;
  // A second opening after the first has closed, so the list must come from the file.
  OpenMain(db, snapshot, locked);
  ListT<ListT<String>> stored;
  ASSERT_TRUE(Ok(snapshot->GetListGlobalNetsAliases(stored)));
  EXPECT_EQ(stored, aliases);
  bool equal = false;
  ASSERT_TRUE(Ok(snapshot->IsListGlobalNetsAliasesEqual(aliases, equal)));
  EXPECT_TRUE(equal);
  // A list that holds just the first of the two groups does not count as equal.
  ASSERT_TRUE(Ok(snapshot->IsListGlobalNetsAliasesEqual({{"GND", "VSS"}}, equal)));
  EXPECT_FALSE(equal);
  // Setting an empty list takes the aliases away, and the snapshot then equals the empty list
  // again.
  ASSERT_TRUE(Ok(locked->SetListGlobalNetsAliases({})));
  ASSERT_TRUE(Ok(snapshot->IsListGlobalNetsAliasesEqual({}, equal)));
  EXPECT_TRUE(equal);
}
