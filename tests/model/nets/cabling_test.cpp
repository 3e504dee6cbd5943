// The cabling vocabulary: the code tables, their defaults, the symbol names
// of the cabling library and the bridge containers.
#include "model/nets/cabling.h"

#include <gtest/gtest.h>

#include <string>

#include "model/core/simple_object.h"
#include "model/nets/cabling_bridge.h"

// The tables belong to the process, so a changed default outlives this test: code 8 stays "12" for
// whatever runs later in the same process. A new check of that default elsewhere would depend on
// test order.
TEST(Cabling, ProcessWideTables) {
  EXPECT_EQ(cbl_attr_code("CBL_OBJECT_TYPE"), 6);
  EXPECT_EQ(cbl_attr_code("CBL_CABLE_TYPE"), 2);
  EXPECT_EQ(cbl_attr_code("FEMALE_SIDE"), 30);
  EXPECT_STREQ(cbl_attr_name(13), "CBL_CABLE_PARENT");
  EXPECT_EQ(cbl_attr_name(28), nullptr);
  EXPECT_EQ(cbl_attr_name(-1), nullptr);
  EXPECT_EQ(cbl_object_type_code("WIRE"), 0);
  EXPECT_EQ(cbl_object_type_code("wire"), -1);  // names match exactly
  EXPECT_EQ(cbl_object_type_code(nullptr), -1);
  EXPECT_STREQ(cbl_object_type_name(4), "CABLE");
  EXPECT_STREQ(cbl_object_type_name2(1), "SPLICE");
  EXPECT_EQ(cbl_cable_type_code("TWISTED_SHIELDED"), 3);
  EXPECT_STREQ(cbl_cable_type_name(0), "UNSHIELDED");
  EXPECT_EQ(cbl_cable_type_name(4), nullptr);

  EXPECT_STREQ(cbl_attr_default(2), "UNSHIELDED");
  EXPECT_EQ(cbl_attr_default(6), nullptr);
  // A code without a default is refused by the setter, and the look-up afterwards shows that the
  // refused text was not kept.
  EXPECT_FALSE(cbl_set_attr_default(6, "X"));
  EXPECT_EQ(cbl_attr_default2(6), nullptr);
  EXPECT_TRUE(cbl_set_attr_default(8, "12"));
  EXPECT_STREQ(cbl_attr_default(8), "12");
}

TEST(Cabling, CodeTablesKeepTheFirstOfTwoRows) {
  // Only two rows survive: 1/"A" and 4/"D". The row {2, "A"} goes because its name is taken, {1,
  // "B"} because its code is taken, and {3, nullptr} leaves code 3 without a name.
  const CablingRow rows[] = {{1, "A"}, {2, "A"}, {1, "B"}, {3, nullptr}, {4, "D"}};
  CablingCodeTable table(rows, 5);
  EXPECT_EQ(table.Code("A"), 1);
  EXPECT_EQ(table.Name(2), nullptr);
  EXPECT_EQ(table.Code("B"), -1);
  EXPECT_EQ(table.Name(3), nullptr);
  // Insert does not overwrite: "D" already belongs to code 4, so 9 is refused for it and is still
  // free for "E" on the next line.
  EXPECT_FALSE(table.Insert("D", 9));
  EXPECT_TRUE(table.Insert("E", 9));
  EXPECT_EQ(table.EraseName("nothing"), 0);
  // Erasing by name returns the number of rows removed and clears both directions, which is why
  // EraseCode(9) then finds nothing.
  EXPECT_EQ(table.EraseName("E"), 1);
  EXPECT_EQ(table.Code("E"), -1);
  EXPECT_FALSE(table.EraseCode(9));
  table.Set(4, "F");  // the code's old name goes
  EXPECT_EQ(table.Code("D"), -1);
  EXPECT_STREQ(table.Name(4), "F");
  table.Set(5, "A");  // the name moves to the new code, both ways
  EXPECT_EQ(table.Code("A"), 5);
  EXPECT_EQ(table.Name(1), nullptr);

  // The same first-row rule holds for defaults, where only the code is the key. Insert leaves an
  // existing text alone, while Set replaces it.
  const CablingRow defaults[] = {{1, "x"}, {1, "y"}, {2, nullptr}};
  CablingDefaultTable d(defaults, 3);
  EXPECT_STREQ(d.Text(1), "x");
  EXPECT_EQ(d.Text(2), nullptr);
  EXPECT_FALSE(d.Insert(1, "z"));
  d.Set(1, "z");
  EXPECT_STREQ(d.Text(1), "z");
  EXPECT_TRUE(d.Erase(1));
  EXPECT_FALSE(d.Erase(1));
}

TEST(Cabling, SymbolNames) {
  EXPECT_STREQ(cbl_splice_symbol_name(), "cabling:splice.1");
  EXPECT_STREQ(cbl_fuse_symbol_name(), "cabling:fuse_ato.1");
  const char* expected[] = {"cabling:cblunsh.1", "cabling:cbltw.1", "cabling:cblsh.1", "cabling:cbltwsh.1", ""};
  // The index is the cable type code, 0 to 3. Index 4 is past the last type, yet a string comes
  // back, whereas cbl_cable_type_name(4) gives null.
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(cbl_cable_symbol_name(i), expected[i]);
  EXPECT_STREQ(cbl_male_connector_symbol_name2(), "cabling:male_connector.1");
  EXPECT_STREQ(cbl_female_connector_symbol_name(), "cabling:female_connector.1");
  EXPECT_STREQ(cbl_connector_symbol_name(), "cabling:connector.1");
  EXPECT_STREQ(cbl_library_name(), "cabling");
  EXPECT_STREQ(CablingConnector{}.SymbolName(), "cabling:male_connector.1");
  // With the second value held at 1, a first value of 2 selects the female symbol, and the
  // unlisted 7 falls back to the plain connector.
  EXPECT_STREQ((CablingConnector{2, 1}.SymbolName()), "cabling:female_connector.1");
  EXPECT_STREQ((CablingConnector{7, 1}.SymbolName()), "cabling:connector.1");
}

TEST(Cabling, BridgeContainers) {
  CablingNodeHandle* root = cbl_node_new();
  CablingNodeHandle* child = cbl_node_new();
  cbl_node_set_name(child, "J1");
  // The setter returns the value it replaces: 0 on a new node, then 3.
  EXPECT_EQ(cbl_node_set_value(child, 3), 0);
  EXPECT_EQ(cbl_node_set_value(child, 4), 3);
  EXPECT_EQ(cbl_node_add_child(root, child), 1);
  EXPECT_EQ(cbl_node_parent(child), root);
  EXPECT_EQ(cbl_node_find_child(root, "J1"), child);
  EXPECT_EQ(cbl_node_find_child(root, "J2"), nullptr);
  cbl_node_set_named_number(root, "pins", 8);
  EXPECT_EQ(cbl_node_named_number(root, "pins"), 8);
  // A missing name reads as 0, so a caller can't tell it from a stored 0.
  EXPECT_EQ(cbl_node_named_number(root, "none"), 0);

  simple_object line(OBJ_LINE);
  line.SetId(12);
  // Objects are keyed by their id, here 12, and a second add is refused. The node does not own
  // them: this one lives on the stack and removal just hands its pointer back.
  EXPECT_TRUE(cbl_node_add_object(root, &line));
  EXPECT_FALSE(cbl_node_add_object(root, &line));
  EXPECT_EQ(cbl_node_remove_object(root, 12), &line);
  EXPECT_EQ(cbl_node_remove_object(root, 12), nullptr);

  CablingNodeHandle copy;
  copy.node = root->node;
  EXPECT_EQ(copy.node.children.size(), 1u);
  // Removal unlinks the child without freeing it, so the test must free child and root separately.
  EXPECT_EQ(cbl_node_remove_child(root, "J1"), child);
  EXPECT_EQ(cbl_node_parent(child), nullptr);
  EXPECT_EQ(cbl_node_remove_child(root, "J1"), nullptr);
  cbl_node_free(child);
  cbl_node_free(root);
  EXPECT_STREQ(cbl_node_name(nullptr), "");

  CablingStringMap* m = cbl_map_new();
  EXPECT_EQ(cbl_map_get(m, "k"), nullptr);
  EXPECT_EQ(cbl_map_set(m, "k", "v"), 1);
  EXPECT_STREQ(cbl_map_get(m, "k"), "v");
  std::string out;
  // Lookup fills the caller's own string and reports success as a bool, while cbl_map_get signals
  // a missing key with null.
  EXPECT_TRUE(m->Lookup("k", out));
  EXPECT_EQ(out, "v");
  cbl_map_clear(m);
  EXPECT_FALSE(m->Contains("k"));
  cbl_map_free(m);
  CablingStringSet* s = cbl_set_new();
  EXPECT_TRUE(cbl_set_insert(s, "a"));
  EXPECT_FALSE(cbl_set_insert(s, "a"));
  EXPECT_TRUE(cbl_set_contains(s, "a"));
  cbl_set_free(s);
}

// Freeing either end of a parent link, in either order, leaves no dangling
// link; a child added to a second parent leaves the first.
TEST(Cabling, FreeingNodesKeepsTheLinksSound) {
  CablingNodeHandle* a = cbl_node_new();
  CablingNodeHandle* b = cbl_node_new();
  CablingNodeHandle* c = cbl_node_new();
  cbl_node_set_name(c, "C");
  cbl_node_add_child(a, c);
  cbl_node_add_child(b, c);
  EXPECT_EQ(cbl_node_parent(c), b);
  EXPECT_EQ(cbl_node_find_child(a, "C"), nullptr);
  EXPECT_EQ(cbl_node_find_child(b, "C"), c);

  cbl_node_free(c);  // child first: the parent forgets it
  EXPECT_TRUE(b->node.children.empty());

  CablingNodeHandle* d = cbl_node_new();
  cbl_node_add_child(b, d);
  CablingNodeHandle copy;
  copy.node = b->node;  // the copy names d without being its parent
  cbl_node_free(b);     // parent first: the child has no parent any more
  EXPECT_EQ(cbl_node_parent(d), nullptr);
  cbl_node_free(d);  // the copy's list now names a freed node; nothing follows it
  cbl_node_free(a);

  // Equal addresses show that each call returns the same table, not a copy.
  EXPECT_EQ(&CablingAttributeNames(), &CablingAttributeNames());
  EXPECT_EQ(CablingObjectTypes().Code("CABLE"), 4);
  EXPECT_STREQ(CablingCableTypes().Name(3), "TWISTED_SHIELDED");
  // This holds because the first test changes only the default of code 8, not that of 10.
  EXPECT_STREQ(CablingAttributeDefaults().Text(10), "16");
}
