// Components: placement through stretch and box, array sizes, cabling codes,
// attribute and connection look-ups, dates and package files, run-time
// symbols, pin-number attributes and the error reports.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "geometry/xform.h"
#include "model/connectivity_fixture.h"
#include "model/core/library_services.h"
#include "model/core/object_reference.h"
#include "model/nets/component_attributes.h"
#include "model/nets/component_dates.h"
#include "model/nets/component_symbols.h"
#include "model/nets/net_signal_services.h"
#include "model/texts/occurrence.h"
#include "platform/db/pellan_objects.h"
#include "platform/utils/property_mangler.h"
#include "runtime/kzreport.h"
#include "runtime/kzstr.h"
#include "settings/app_configuration_utils.h"

namespace {

using model_test::Sheet;

// The Sheet base supplies the helpers used below, such as Symbol, Place, NewNet and sheet_. The
// fixture adds two shortcuts, so that a test can state an attribute or a bounding box in one
// expression.
class ComponentPlacing : public Sheet {
 protected:
  // The value is one string with name and value joined by "=". The text comes back unattached, and
  // each caller hands it to a component, a pin or a symbol. The id defaults to 1, so several
  // attributes in one test share it; the look-ups here go by name or pointer, not by id.
  static text* Attribute(const char* value, int32_t id = 1) {
    text* t = q_alloc_attribute(id);
    t->SetValue(value);
    return t;
  }
  // Packs the four output values into one vector in the order x1, y1, x2, y2, so a single
  // comparison checks the whole box and prints it on failure.
  static std::vector<int32_t> Box(const component* c) {
    int32_t x1, y1, x2, y2;
    c->GetBox(x1, y1, x2, y2);
    return {x1, y1, x2, y2};
  }
};

}  // namespace

TEST_F(ComponentPlacing, StretchAndBox) {
  block* sym = Symbol(100, 50);
  component* c = Place(sym, 1000, 2000);
  // The arguments are the wanted width and height, not factors. For the 100 by 50 symbol this
  // gives 200 / 100 = 2.0 in x and 50 / 50 = 1.0 in y.
  EXPECT_EQ(q_set_comp_stretch(c, 200, 50), 1);
  EXPECT_EQ(c->GetStretchX(), 2.0);
  EXPECT_EQ(c->GetStretchY(), 1.0);
  // The far corner is the position plus the stretched size: 1000 + 100 * 2 = 1200 and 2000 + 50 *
  // 1 = 2050.
  EXPECT_EQ(Box(c), (std::vector<int32_t>{1000, 2000, 1200, 2050}));
  // The placement maps a symbol point through stretch and position.
  int32_t x = 100, y = 50;
  // t_point changes the coordinates in place using the transform that is current, so the push must
  // come first and be matched by a pop, or later points would still be mapped through this
  // component.
  q_push_comp_tr(c);
  t_point(&x, &y);
  q_pop_comp_tr(c);
  EXPECT_EQ(x, 1200);
  EXPECT_EQ(y, 2050);

  // Filling a box: orientation 0 takes the corner (x1, y1).
  q_set_stretch_from_box(c, 0, 0, 300, 100);
  // The component moves from (1000, 2000) to the box corner, and the stretch is worked out anew
  // from the symbol size: 300 / 100 = 3.0 and 100 / 50 = 2.0. The factors set before do not
  // multiply in.
  EXPECT_EQ(c->GetX(), 0);
  EXPECT_EQ(c->GetStretchX(), 3.0);
  EXPECT_EQ(c->GetStretchY(), 2.0);
  // Orientation 1 takes (x2, y1) and the box height for the x stretch.
  c->SetOrientation(1);
  // With a quarter turn the symbol's x axis runs along the height of the box. The same box
  // therefore gives 100 / 100 = 1.0 for x and 300 / 50 = 6.0 for y.
  q_set_stretch_from_box(c, 0, 0, 300, 100);
  EXPECT_EQ(c->GetX(), 300);
  EXPECT_EQ(c->GetY(), 0);
  EXPECT_EQ(c->GetStretchX(), 1.0);
  EXPECT_EQ(c->GetStretchY(), 6.0);
  int w = 0, h = 0;
  q_get_min_mbb_size(c, &w, &h);
  EXPECT_EQ(w, 12);  // swapped for orientation 1
  EXPECT_EQ(h, 25);

  // A symbol without width or height, and a zero scale, keep the stretch.
  block* flat = Symbol(0, 0);
  component* f = Place(flat, 0, 0);
  // A symbol extent of 0 would be the divisor of the new factor, so the old one has to stay. The
  // value 1.5 is set first because it differs from the default scale and makes an unwanted change
  // visible.
  f->SetStretch(1.5, 1.5);
  q_set_comp_stretch(f, 100, 100);
  EXPECT_EQ(f->GetStretchX(), 1.5);
  f->SetOrientation(2);
  f->SetScale(0.0f);
  q_set_stretch_from_box(f, 0, 0, 10, 10);
  EXPECT_EQ(f->GetStretchY(), 1.5);
  f->SetScale(1.0f);
}

TEST_F(ComponentPlacing, FindingAComponentAtAPoint) {
  block* sym = Symbol(100, 100);
  component* a = Place(sym, 0, 0);
  component* cable = Place(sym, 1000, 0);
  // The point (1050, 50) used below lies well inside this component's box, which runs from (1000,
  // 0) to (1100, 100). Only the cabling type 4 keeps it from being found.
  cable->SetCablingObjType(4);
  // Starts out non-null so that the null check after the first search proves that a miss clears
  // the output.
  component* out = a;
  EXPECT_EQ(q_find_comp_at_point(1050, 50, &out, 0), 0);  // a cable is never found
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(q_find_comp_at_point(100, 100, &out, 0), 1);  // borders included
  EXPECT_EQ(out, a);
  EXPECT_EQ(q_find_comp_at_point(105, 50, &out, 0), 0);
  // The box ends at x = 100, so the point is 5 units outside. A tolerance of 5 just reaches it,
  // which shows that the border also counts when the box is widened.
  EXPECT_EQ(q_find_comp_at_point(105, 50, &out, 5), 1);
}

TEST_F(ComponentPlacing, ArraySizes) {
  // Here extracted is the result of parsing the text, size the result of reading the sizes through
  // the component, and count the number of elements stored in the component.
  struct Case {
    const char* value;
    int extracted, rows, columns, size, count;
  };
  // With "4:2" there are 4 rows and 2 columns, so 4 * 2 = 8 elements; a missing second number
  // counts as 1 column. A part that is not a number makes the parse fail as a whole and leaves
  // both sizes 0. "0:3" does parse, but with 0 rows it is no usable size, and the count is 0 * 3 =
  // 0.
  const Case cases[] = {
      {"$ARRAY=4:2", 1, 4, 2, 1, 8}, {"$ARRAY=4", 1, 4, 1, 1, 4}, {"$ARRAY=x:2", 0, 0, 0, 0, 0},
      {"$ARRAY=4:y", 0, 0, 0, 0, 0}, {"$ARRAY=0:3", 1, 0, 3, 0, 0},
  };
  block* sym = Symbol(10, 10);
  for (const Case& k : cases) {
    component* c = Place(sym, 0, 0);
    text* t = Attribute(k.value);
    c->AddText(t);
    int a = -1, b = -1;
    EXPECT_EQ(q_extract_sizes(t, &a, &b), k.extracted) << k.value;
    // The start value -1 is none of the expected results, so the rows that expect 0 also prove
    // that the sizes are written when the attribute cannot be parsed.
    int rows = -1, columns = -1;
    EXPECT_EQ(q_get_comp_array_size(c, &rows, &columns), k.size) << k.value;
    EXPECT_EQ(rows, k.rows) << k.value;
    EXPECT_EQ(columns, k.columns) << k.value;
    EXPECT_EQ(q_set_comp_array_count(c), k.count) << k.value;
    EXPECT_EQ(c->GetArrayCount(), k.count) << k.value;
  }
  component* none = Place(sym, 0, 0);
  // Without an array attribute the count is 0, not 1, so 0 has to be read as "not an array".
  EXPECT_EQ(q_set_comp_array_count(none), 0);
}

TEST_F(ComponentPlacing, CablingCodesFromTheSymbol) {
  block* sym = Symbol(10, 10);
  component* c = Place(sym, 0, 0);
  q_update_cabling_type(c);
  // The value 255 stands for no known code. The cast reduces the object type to eight bits, so the
  // comparison also holds if the getter returns it as a signed -1.
  EXPECT_EQ(static_cast<uint8_t>(c->GetCablingObjType()), 255);
  EXPECT_EQ(c->GetCableType(), 255);
  // The attributes are put on the symbol, not on the component, and the codes are read after a
  // second update. SPLICE then gives object type 1 and SHIELDED gives cable type 2.
  sym->AddObject(Attribute("CBL_OBJECT_TYPE=SPLICE"), false);
  sym->AddObject(Attribute("CBL_CABLE_TYPE=SHIELDED"), false);
  q_update_cabling_type(c);
  EXPECT_EQ(c->GetCablingObjType(), 1);
  EXPECT_EQ(c->GetCableType(), 2);
  block* odd = Symbol(10, 10);
  odd->AddObject(Attribute("CBL_OBJECT_TYPE=wire"), false);  // names match exactly
  component* d = Place(odd, 0, 0);
  q_update_cabling_type(d);
  EXPECT_EQ(static_cast<uint8_t>(d->GetCablingObjType()), 255);
}

TEST_F(ComponentPlacing, AttributeLookupsAndLabels) {
  block* sym = Symbol(10, 10);
  text* definition = Attribute("VALUE=10k");
  sym->AddObject(definition, false);
  component* c = Place(sym, 0, 0);
  text* instance = Attribute("VALUE=22k");
  // The symbol and the component now both carry a VALUE attribute, so the pointer returned by a
  // look-up tells which of the two was searched.
  c->AddText(instance);
  // The instance look-up ignores case, while the definition look-up two lines below finds nothing
  // for the lower-case name. Callers cannot exchange one for the other without minding the
  // spelling.
  EXPECT_EQ(c->FindInstanceAttribute("value"), instance);
  EXPECT_EQ(c->FindDefinitionAttribute("VALUE"), definition);
  EXPECT_EQ(c->FindDefinitionAttribute("value"), nullptr);
  EXPECT_EQ(static_cast<const component*>(c)->FindDefinitionAttribute("VALUE"), definition);

  text* other = Attribute("TOL=5%");
  c->AddText(other);
  std::list<text*> all, kept, dropped;
  c->GetAttributes(all, nullptr, true);
  EXPECT_EQ(all.size(), 2u);
  // The filter is a cell list holding only the TOL attribute. With the flag true the listed
  // attributes are returned, with false those not listed; a null filter, as above, returns all of
  // them. The cells belong to the test and are freed once both calls are done.
  cell* filter = q_add_cell(other, nullptr);
  c->GetAttributes(kept, filter, true);
  c->GetAttributes(dropped, filter, false);
  q_free_clls(filter);
  EXPECT_EQ(kept, std::list<text*>{other});
  EXPECT_EQ(dropped, std::list<text*>{instance});

  std::string label;
  EXPECT_FALSE(c->GetComponentLabel(label));
  c->SetLabel("U9");  // no label: nothing is created
  EXPECT_EQ(c->GetLabelStruct(), nullptr);
  text* own = q_alloc_label();
  own->SetString("U1");
  c->AddText(own);
  EXPECT_TRUE(c->GetComponentLabel(label));
  EXPECT_EQ(label, "U1");
  // The new name is written into the existing label text rather than into a replacement, so the
  // pointer kept in own shows "U2".
  c->SetLabel("U2");
  EXPECT_EQ(own->GetString(), "U2");

  // Colours: a highlighted component shows the unplaced-component layer.
  c->SetCompColor(0x123456);
  EXPECT_EQ(c->GetCompColor(), 0x123456);
  c->Highlight();
  Qrl::layer_info layer;
  Qrl::iAppConfigurationUtils::Instance().GetLayer("UNPLACEDCOMPONENT_LAYER", layer);
  EXPECT_EQ(c->GetCompColor(), layer.color);
  // Guards the check above: if the layer happened to have the colour set on the component,
  // equality would not show that highlighting had any effect.
  EXPECT_NE(layer.color, 0x123456);
}

TEST_F(ComponentPlacing, ConnectionsBySideAndPassThroughName) {
  // The pins touch the left, right and bottom edges of the symbol, each with its first end on the
  // border. The sides are set by hand below to match.
  block* sym = Symbol(100, 100, {{{0, 10}, {5, 10}}, {{100, 10}, {95, 10}}, {{50, 0}, {50, 5}}});
  auto pins = Pins(sym);
  pins[0]->SetSide(pin::SIDE_LEFT);
  pins[1]->SetSide(pin::SIDE_RIGHT);
  pins[2]->SetSide(pin::SIDE_DOWN);
  for (pin* p : {pins[0], pins[1]}) {
    // Pins 0 and 1 get both the pass-through flag and the same label, which makes them partners.
    // Pin 2 gets neither and so has no counterpart.
    p->SetPassThrough(true);
    text* l = q_alloc_label();
    l->SetString("THRU");
    p->AddText(l);
  }
  component* c = Place(sym, 0, 0);
  EXPECT_EQ(c->GetCorrectConnection(pin::SIDE_DOWN)->p, pins[2]);
  EXPECT_EQ(c->GetCorrectConnection(pin::SIDE_UP), nullptr);
  connection* left = c->GetConnection(pins[0]);
  // The search returns the connection of the other pin with that label, not the one it started
  // from.
  EXPECT_EQ(c->GetCorrespondingPassThroughConnection(left)->p, pins[1]);
  EXPECT_EQ(c->GetCorrespondingPassThroughConnection(c->GetConnection(pins[2])), nullptr);
  std::list<connection*> thru;
  c->GetPassThroughConnections(thru);
  EXPECT_EQ(thru.size(), 2u);
}

TEST_F(ComponentPlacing, GlobalSignalAndPortComponents) {
  block* port = Symbol(10, 10, {{{0, 5}, {5, 5}}});
  // With block type 4 the component first answers as a port. Once the symbol itself carries a
  // SIGNAL attribute, the same component answers as a global signal and no longer as a port, so
  // the two answers exclude each other here.
  port->SetBlockType(4);
  component* p = Place(port, 0, 0);
  EXPECT_FALSE(p->IsGSNComponent());
  EXPECT_TRUE(p->IsPortComponent());
  // A SIGNAL attribute of a pin does not count, an unowned one does.
  text* pinSignal = Attribute("SIGNAL=X");
  Pins(port)[0]->AddText(pinSignal);
  EXPECT_FALSE(p->IsGSNComponent());
  // The lower-case name is part of the case: the attribute is recognised whatever its spelling in
  // capitals or small letters.
  port->AddObject(Attribute("signal=GND"), false);
  EXPECT_TRUE(p->IsGSNComponent());
  EXPECT_FALSE(p->IsPortComponent());
  block* plain = Symbol(10, 10);
  component* q = Place(plain, 0, 0);
  q->AddText(Attribute("SIGNAL=VCC"));
  EXPECT_FALSE(q->IsGSNComponent());  // block type 0

  // Without the global-signal services no name is inheritable; without a net
  // at its pin there is no port net to update.
  Qrl::Model::INetSignalServices* installed = Qrl::Model::GetNetSignalServices();
  // The services pointer is shared by the whole program. It is taken out for the next two calls
  // and put back afterwards, so that other tests find it as before.
  Qrl::Model::SetNetSignalServices(nullptr);
  EXPECT_FALSE(p->HaveInheritableLabel(false));
  EXPECT_EQ(update_port_nets(p), nullptr);
  Qrl::Model::SetNetSignalServices(installed);
}

namespace {

// The global-signal code as far as these tests need it.
struct FakeSignals : Qrl::Model::INetSignalServices {
  void ConnectRipper(ripper&, int, int) override {}
  bool DisconnectInvalid(ripper&) override { return false; }
  // Reports found as false but still returns the name, so a positive answer from
  // HaveInheritableLabel in the test below rests on the returned string. The caller may pass a
  // null flag.
  std::string GetComponentGSN(const component&, bool* found, bool) override {
    if (found != nullptr) *found = false;
    return gsn;
  }
  // Only notes which net was asked to inherit and leaves its label alone. That is why
  // update_port_nets finds no label below until the test adds one.
  unsigned InheritGlobalNetEditSchematic(net* n, connection*, const std::string&, bool, bool) override {
    inherited.push_back(n);
    return 1;
  }
  void UpdateNetLabelWithGSN(net&, bool) override { ++updates; }
  std::string gsn;
  std::vector<net*> inherited;
  int updates = 0;
};

}  // namespace

TEST_F(ComponentPlacing, NetsAtPinsInheritTheGlobalSignalName) {
  FakeSignals signals;
  signals.gsn = "VCC";
  Qrl::Model::INetSignalServices* installed = Qrl::Model::GetNetSignalServices();
  // The fake lives on this stack frame while the pointer is global, so the previous services must
  // be installed again before the function returns. An ASSERT in between could return early and
  // leave the pointer dangling, hence only EXPECT checks here.
  Qrl::Model::SetNetSignalServices(&signals);
  block* port = Symbol(10, 10, {{{0, 5}, {5, 5}}});
  port->SetBlockType(4);
  component* p = Place(port, 0, 0);
  net* n = NewNet();
  auto j = Polyline(n, {{0, 5}, {-20, 5}});
  // The symbol has a single pin, so the head of the connection list is its connection. The joint
  // lies at (0, 5), exactly on the pin's outer end.
  j[0]->Connect(p->GetConnections(), p, n);
  EXPECT_TRUE(p->HaveInheritableLabel(false));
  p->UpdateConnectedNetsLabel(false);
  EXPECT_EQ(signals.inherited, std::vector<net*>{n});
  signals.inherited.clear();
  // The second argument limits the update to nets that currently carry that label. The net's own
  // label lets it through, whereas "OTHER" below matches no connected net and nothing inherits.
  p->UpdateConnectedNetsLabel(false, n->Label());
  EXPECT_EQ(signals.inherited, std::vector<net*>{n});
  signals.inherited.clear();
  p->UpdateConnectedNetsLabel(false, "OTHER");
  EXPECT_TRUE(signals.inherited.empty());

  EXPECT_EQ(update_port_nets(p), nullptr);  // the net has no label and gets none here
  // The label refresh was requested even though the call returned null; the null only says that
  // the net still has no label text.
  EXPECT_EQ(signals.updates, 1);
  text* label = q_alloc_label();
  label->SetString("VCC");
  n->AddText(label);
  label->SetSubObject(n->GetSegments());
  // The result is the label object of the net itself, not a copy.
  EXPECT_EQ(update_port_nets(p), label);
  Qrl::Model::SetNetSignalServices(installed);
}

TEST_F(ComponentPlacing, SymbolNames) {
  block* sym = Symbol(10, 10);
  sym->SetNameOwned(kzStringDup(std::string(300, 'n').c_str()));
  sym->SetLibraryOwned(kzStringDup("lib"));
  sym->SetSheetName(Qrl::SheetName(7));
  component* c = Place(sym, 0, 0);
  char library[300], name[300];
  // The filling makes an overrun visible. The 300-character name is cut to 255 characters at
  // indices 0 to 254, the terminator goes to 255, and index 256 must still hold 'x'.
  std::memset(name, 'x', sizeof(name));
  int sheet = 0;
  EXPECT_EQ(q_get_comp_symbol_names(c, library, name, &sheet), 0);
  EXPECT_STREQ(library, "lib");
  EXPECT_EQ(std::strlen(name), 255u);  // 255 characters and the terminator
  EXPECT_EQ(name[256], 'x');
  EXPECT_EQ(sheet, 7);
  // Each output is optional: a caller passes null for what it does not need.
  EXPECT_EQ(q_get_comp_symbol_names(c, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(q_comp_symbol_full_name(nullptr, 3), nullptr);
}

namespace {

// A database component that knows a single attribute, the one whose name is held in local, and
// answers any other name with a failure. Setting an attribute succeeds but stores nothing.
struct Comp : Pellan::IComp {
  Pellan::Result GetAttribute(const std::string& name, std::string& value, Pellan::EAttributeType) const override {
    if (name != local) return Pellan::Result::Failure(0, 0, "none");
    value = "1";
    return Pellan::Result::Success();
  }
  Pellan::Result SetAttribute(const std::string&, const std::string&, Pellan::EAttributeType) override {
    return Pellan::Result::Success();
  }
  Pellan::Result GetPartitionName(std::string& name) const override {
    name = partition;
    return Pellan::Result::Success();
  }
  std::string partition;
  std::string local;
};

}  // namespace

TEST_F(ComponentPlacing, LocalSymbolsOfTheDatabase) {
  Comp comp;
  EXPECT_TRUE(q_comp_symbol_is_local(comp));  // no partition
  comp.partition = "lib";
  EXPECT_FALSE(q_comp_symbol_is_local(comp));
  // The marker is looked up under its mangled system name, so the fake must hold the mangled form.
  // With it the symbol counts as local although it has a partition.
  comp.local = NQrlUtils::CPropertyMangler::Mangle("__LocalSymbol", Qrl::DataModel::ptSystem);
  EXPECT_TRUE(q_comp_symbol_is_local(comp));
}

namespace {

std::string g_symbol_path;

// The storage layer's physical path of the symbol's file: g_symbol_path.
class SymbolAt final : public Qrl::Model::ILibraryServices {
 public:
  // Ignores the object and gives the same answer for any pointer, which lets the test use the
  // address of a plain int as a storage object.
  bool GetObjectInfo(ozmiObject*, Qrl::Model::StorageObjectInfo& info) override {
    info.physicalPath = g_symbol_path;
    return true;
  }
};

// The storage layer's paths are given with backslashes, while std::filesystem may produce forward
// slashes depending on the platform.
std::string Backslashed(std::string path) {
  for (char& ch : path) {
    if (ch == '/') ch = '\\';
  }
  return path;
}

}  // namespace

TEST_F(ComponentPlacing, PackageFilesAndDates) {
  namespace fs = std::filesystem;
  // The folders sym and pkt are siblings under lib. The package file is found from the symbol's
  // path by going up two levels and down into pkt, so this layout is what the look-up depends on.
  const fs::path root = fs::current_path();
  fs::create_directories(root / "lib" / "sym");
  fs::create_directories(root / "lib" / "pkt");
  // The stream is a temporary, so the file is flushed and closed at the end of the statement,
  // before anything reads it. The blanks around the second "=" are part of the case, and so is the
  // small-letter file name for the attribute value SO8.
  std::ofstream(root / "lib" / "pkt" / "so8.xml") << "<?xml?>\n<PackageFile name=\"so8\" Version = \"3.1\">\n";

  block* sym = Symbol(10, 10);
  pin* p = AddPin(sym, 0, 5, 5, 5);
  text* number = Attribute("#=A_1");
  p->AddText(number);
  text* file = Attribute("QVBX_FILE=SO8");
  sym->AddObject(file, false);
  EXPECT_EQ(q_symbol_uses_package_file(sym), 0);  // QVBX_BIND is missing
  sym->AddObject(Attribute("QVBX_BIND=x"), false);
  EXPECT_EQ(q_symbol_uses_package_file(sym), 1);
  EXPECT_STREQ(q_get_qvbx_file(sym), "SO8");

  // Without a storage object, or one the storage layer knows, there is no version.
  EXPECT_EQ(q_get_package_file_version(sym), nullptr);
  int token = 0;
  // Any non-null pointer will do as a storage object. The services installed at this point do not
  // know it, so there is still no version.
  sym->SetFileObject(reinterpret_cast<ozmiObject*>(&token));
  EXPECT_EQ(q_get_package_file_version(sym), nullptr);
  SymbolAt storage;
  // The new services object is a local, so the previous one is remembered here and installed again
  // on the last line of the test.
  Qrl::Model::ILibraryServices& before = Qrl::Model::GetLibraryServices();
  Qrl::Model::SetLibraryServices(&storage);
  // The last two parts, sym and so8.1, are dropped and pkt\so8.xml is added, which leads to
  // lib\pkt\so8.xml with version 3.1.
  g_symbol_path = Backslashed((root / "lib" / "sym" / "so8.1").string());
  char* version = q_get_package_file_version(sym);
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version, "3.1");
  // The version is a string allocated for the caller, who has to free it with qStringFree.
  qStringFree(version);
  EXPECT_STREQ(qjGetDateIfPktUsed(sym, "Jan 1 2020"), "Jan 1 2020*3.1");

  // A value that is a path, not a package name, never leaves the package folder.
  std::ofstream(root / "lib" / "outside.xml") << "<PackageFile Version=\"9\">\n";
  // A file with version 9 really exists one level above pkt, so following the first two values
  // would return "9" instead of null. The others cover a drive prefix, a bare parent folder and an
  // empty name.
  for (const char* value : {"..\\outside", "../outside", "c:outside", "..", ""}) {
    file->SetValue((std::string("QVBX_FILE=") + value).c_str());
    EXPECT_EQ(q_get_package_file_version(sym), nullptr) << value;
  }
  file->SetValue("QVBX_FILE=SO8");

  // A path with a single separator has no directory above the symbol's.
  g_symbol_path = "sym\\so8.1";
  EXPECT_EQ(q_get_package_file_version(sym), nullptr);
  // A missing package file is reported with its path.
  g_symbol_path = Backslashed((root / "other" / "sym" / "so8.1").string());
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(q_get_package_file_version(sym), nullptr);
  // Ends the capture, so a failure message of the next check goes to the normal output again.
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("pkt\\so8.xml"), std::string::npos) << out;

  // Dates: with occurrence attributes off the component keeps the text.
  Qrl::iAppConfigurationUtils::Instance().SetMode("HATS", 0);
  g_symbol_path = Backslashed((root / "lib" / "sym" / "so8.1").string());
  component* c = Place(sym, 0, 0);
  // The component is given only the date; the setter looks up the package version through the
  // symbol and appends it after "*".
  qjSetCompDate(c, "Feb 2 2021");
  EXPECT_STREQ(qjGetCompDate(c), "Feb 2 2021*3.1");
  qjSetCompOod(c, 1);
  EXPECT_EQ(qjGetCompOod(c), 1);
  // With the date check switched off the getter answers 0, although 1 was stored just before.
  Qrl::iAppConfigurationUtils::Instance().SetMode("CHECK_COMP_DATES", 0);
  EXPECT_EQ(qjGetCompOod(c), 0);
  Qrl::iAppConfigurationUtils::Instance().SetMode("CHECK_COMP_DATES", 1);

  // With occurrence attributes on, one "DATE" item per context holds it.
  Qrl::iAppConfigurationUtils::Instance().SetMode("HATS", 1);
  // Without a storage object there is no package version to append, so the item below holds the
  // bare text.
  sym->SetFileObject(nullptr);
  qjSetCompDate(c, "first");
  // The second date has the same context and overwrites the first item's value instead of adding a
  // second item.
  qjSetCompDate(c, "second");
  HopInfo* item = c->GetOccurrenceDateItems();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->next, nullptr);
  EXPECT_STREQ(item->name, "DATE");
  EXPECT_STREQ(item->value, "second");
  EXPECT_EQ(std::string(item->path), ObjectReference(c, sheet_));
  EXPECT_STREQ(qjGetCompDate(c), "Feb 2 2021*3.1");  // the field is not touched
  // With occurrence attributes on, the getter reads the flag of the item. Setting 0 through the
  // component afterwards does not hide the 1 written here.
  item->outOfDate = 1;
  qjSetCompOod(c, 0);
  EXPECT_EQ(qjGetCompOod(c), 1);
  Qrl::Model::SetLibraryServices(&before);
}

TEST_F(ComponentPlacing, GeneratedSymbolsAreCachedInTheirSlot) {
  static GeneratedSymbolBlock* slot = nullptr;
  // A static variable can be used by a lambda without captures, and such a lambda converts to the
  // plain function pointer that a builder can be passed as.
  static int built = 0;
  auto builder = []() -> GeneratedSymbolBlock* {
    ++built;
    return new GeneratedSymbolBlock();
  };
  block* first = q_get_generated_block(&slot, builder);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetKind(), KIND_SYMBOL);
  EXPECT_EQ(q_get_generated_block(&slot, builder), first);
  EXPECT_EQ(built, 1);
  // Each request adds a reference, even when the cached block is returned, so every successful
  // call needs its own q_free_block.
  EXPECT_EQ(first->GetRefCount(), 2);
  q_free_block(first);
  q_free_block(first);  // the last reference: the block goes and clears its slot
  EXPECT_EQ(slot, nullptr);
  // The slot was cleared with the last reference, so the builder has to run a second time.
  block* again = q_get_generated_block(&slot, builder);
  EXPECT_EQ(built, 2);
  q_free_block(again);
  static GeneratedSymbolBlock* failing = nullptr;
  // A builder that yields nothing is passed on as null, so callers must check the result.
  EXPECT_EQ(q_get_generated_block(&failing, []() -> GeneratedSymbolBlock* { return nullptr; }), nullptr);
}

TEST_F(ComponentPlacing, NewPinNumberAttributes) {
  block* sym = Symbol(100, 100, {{{50, 0}, {50, 10}}});
  pin* p = Pins(sym)[0];
  p->SetSide(pin::SIDE_DOWN);
  // The orientation 3 given here feeds the expected text orientation below.
  component* c = Place(sym, 1000, 1000, 3);
  EXPECT_EQ(qjCreateNewPinNumber(c, nullptr, kzStringDup("1")), nullptr);
  text* t = qjCreateNewPinNumber(c, p, kzStringDup("7"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetString(), "#");
  EXPECT_EQ(t->GetAttValue(), "7");
  EXPECT_EQ(t->GetOrientation(), 0);  // side 1, orientation 3: (3 + 1) mod 4
  EXPECT_EQ(t->GetOrigin(), 3);
  EXPECT_EQ(t->GetVisibility(), 3);
  EXPECT_TRUE(t->GetStyleFlag(12));
  // The component owns the text, the pin is its sub-object, and the sheet lists it as well. All
  // three links have to be set for the text to count as that pin's number.
  EXPECT_EQ(t->GetOwner(), c);
  EXPECT_EQ(t->GetSubObject(), p);
  EXPECT_TRUE(sheet_->IsContained(t));
  // The text belongs at the pin's first end. Mapping (50, 0) through the component's own transform
  // gives the expected place without working out the rotation by hand.
  int32_t x = 50, y = 0;
  q_push_comp_tr(c);
  t_point(&x, &y);
  q_pop_comp_tr(c);
  EXPECT_EQ(t->GetX(), x);
  EXPECT_EQ(t->GetY(), y);
  EXPECT_GT(t->GetSize(), 0);
}

namespace {

std::string g_reported;
// Flattens the report into one string in the order source, number, severity, text, context. The
// return value 5 is arbitrary and shows below that the callback's answer becomes the result of the
// report call.
int Callback(int context, errorObject* e) {
  g_reported = std::string(e->source) + " " + std::to_string(e->number) + " " + std::to_string(e->severity) + " " +
               e->text + " " + std::to_string(context);
  return 5;
}

}  // namespace

TEST_F(ComponentPlacing, ErrorReports) {
  // Without a callback nothing is said.
  EXPECT_EQ(report_error_with_kind("quiet", kzSevWarning, 12), 0);
  kzErrSetUserCallback(Callback);
  ASSERT_EQ(kzErrGetUserCallback(), &Callback);
  // The message is cut to 510 characters. A report without a kind goes out under number 44 and
  // severity 4.
  report_error(std::string(600, 'm').c_str());
  EXPECT_EQ(g_reported, "lintara 44 4 " + std::string(510, 'm') + " 0");
  // Here the caller's kind 12 becomes the number, and the warning level appears as 3.
  EXPECT_EQ(report_error_with_kind("disk", kzSevWarning, 12), 5);
  EXPECT_EQ(g_reported, "lintara 12 3 disk 0");
  // The callback is global too, so it is removed to keep later tests from reporting into it.
  kzErrSetUserCallback(nullptr);
}
