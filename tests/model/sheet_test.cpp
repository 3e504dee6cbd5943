// The sample sheet of the example host, built in memory through the flat
// interface (a symbol, two placed components, nets drawn from joints and
// segments and cleaned up, a wire), listed net by net with derived names.
#include "tools/lintara/sample_sheet.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/model_fixture.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"

namespace {

class SampleSheet : public model_test::Model {};

template <typename T>
T* Find(block* sheet, int type, const std::string& label) {
  for (object* o : sheet->GetObjects()) {
    if (o->GetType() != type) continue;
    auto* x = static_cast<T*>(o);
    if (x->Label() == label) return x;
  }
  return nullptr;
}

}  // namespace

TEST_F(SampleSheet, BuildAndListTheNamedNets) {
  block* sheet = lintara_host::BuildSampleSheet();
  ASSERT_EQ(q_get_block(), sheet);
  const std::string id = std::to_string(sheet->GetSheetId());
  // Labelled nets take their label; the others the generated reference of
  // their kind ("N" net, "W" wire) and id.
  std::vector<std::string> lines = lintara_host::NetLines(sheet);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "net $" + id + "N5 (generated): U1.B");
  EXPECT_EQ(lines[1], "net $" + id + "N6 (generated): U2.Y");
  EXPECT_EQ(lines[2], "net CLK: U1.Y U2.A");
  EXPECT_EQ(lines[3], "net DATA_IN: U1.A");
  EXPECT_EQ(lines[4], "wire $" + id + "W7 (generated): U2.Y");

  // U2.Y reaches one net and one wire; a second net there is refused.
  component* u2 = Find<component>(sheet, OBJ_COMPONENT, "U2");
  net* clk = Find<net>(sheet, OBJ_NET, "CLK");
  ASSERT_NE(u2, nullptr);
  ASSERT_NE(clk, nullptr);
  std::list<net*> nets;
  u2->GetConnectedNetsToPinName("Y", nets);
  EXPECT_EQ(nets.size(), 2u);
  for (connection* k = u2->GetConnections(); k != nullptr; k = k->next) {
    if (k->p->Label() == "Y") {
      EXPECT_EQ(cbl_can_connect(k, clk), 0);
    }
  }

  q_set_block(nullptr);
  EXPECT_EQ(q_free_block(sheet), 2);
}
