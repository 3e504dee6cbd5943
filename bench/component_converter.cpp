// Converting one symbol (8 labelled pins, 4 lines, a box, 2 attributes) into a
// component definition, per symbol, against the peer: the same definition,
// pins, records and attributes written with direct calls of the database.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/db_design.h"
#include "dbload/component_converter.h"
#include "dbload/data_converters.h"
#include "model/core/block.h"
#include "model/core/cell.h"
#include "model/core/object_alloc.h"
#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "model/nets/pin.h"
#include "runtime/kzstr.h"

namespace {

namespace To = Qrl::Pellan::DataModel::DataConverters::FromQrl;

// Times the conversion of a symbol held in memory into a database definition, once through the
// converter and once through a hand-written walk over the symbol's objects. A new symbol is built
// for each iteration with the clock stopped, and a running number gives it a name not yet used in
// that benchmark's database. Each benchmark has a database of its own, so both can start from s0.
// The symbol is freed at the end of the iteration with the clock running, in both alike.
std::unique_ptr<block> MakeSymbol(const std::string& name) {
  auto b = std::make_unique<block>(KIND_SYMBOL);
  b->SetNameOwned(kzStringDup(name.c_str()));
  // The peer appends this sheet name to the symbol name by hand, as in s0.1, so the two must
  // change together.
  b->SetSheetName(Qrl::SheetName("1"));
  b->SetExtents(0, 0, 100, 80);
  for (int i = 0; i < 4; ++i) {
    simple_object* line = q_alloc_line();
    line->SetPoints(q_add_point(i * 10, 0, q_add_point(i * 10, 80, nullptr)));
    b->AddObject(line, false);
  }
  simple_object* box = q_alloc_box();
  box->SetPoints(q_add_point(10, 10, q_add_point(90, 70, nullptr)));
  b->AddObject(box, false);
  for (int i = 1; i <= 8; ++i) {
    pin* p = q_alloc_pin();
    p->SetId(i);
    p->SetFirstEnd(0, i * 10);
    p->SetSecondEnd(10, i * 10);
    b->AddObject(p, false);
    text* label = q_alloc_label();
    label->SetValue(("P" + std::to_string(i)).c_str());
    // The label is handed to the pin, not to the block; the peer fetches it back through
    // GetFirstText.
    p->AddText(label);
  }
  for (const char* value : {"VALUE=10k", "REFDES=R?"}) {
    text* t = q_alloc_attribute(0);
    t->SetValue(value);
    b->AddObject(t, false);
  }
  return b;
}

void BM_ConvertSymbol(benchmark::State& state) {
  static bench::DbDesign design("convert.db");  // benchmark runs the function more than once
  // Static like the design: restarting at 0 on a later call would repeat names already in the
  // database.
  static int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto symbol = MakeSymbol("s" + std::to_string(n++));
    state.ResumeTiming();
    benchmark::DoNotOptimize(Qrl::ConvertComponentBlock(design.snapshot, symbol.get(), false, false));
  }
}
BENCHMARK(BM_ConvertSymbol)->Unit(benchmark::kMicrosecond);

// The peer: the records the converter writes, made and written directly.
void BM_RawDefinitionCalls(benchmark::State& state) {
  static bench::DbDesign design("raw.db");
  static int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto symbol = MakeSymbol("s" + std::to_string(n++));
    const std::string name = std::string(symbol->GetName()) + ".1";
    state.ResumeTiming();
    Pellan::MutableContainerT<Pellan::IComp> comp;
    bench::Check(design.locked->AddCompDefinition(comp, "", name, name, {Pellan::eCompTypeSymbol}));
    Pellan::MutableContainerT<Pellan::ICompViewQrl> view;
    bench::Check(Pellan::ICompViewQrl::Add(view, comp));
    // Attributes are gathered during the walk and written to the component in one call after it,
    // while the view gets each one at once.
    Pellan::ListAttribute attributes;
    for (object* o : symbol->GetObjects()) {
      switch (o->GetType()) {
        case OBJ_LINE: {
          Pellan::MutableContainerT<Pellan::ILineQrl> added;
          bench::Check(view->AddLine(added, To::CreateLineData(static_cast<simple_object*>(o))));
          break;
        }
        case OBJ_BOX: {
          Pellan::MutableContainerT<Pellan::IRectQrl> added;
          bench::Check(view->AddRectangle(added, To::CreateBoxData(static_cast<simple_object*>(o))));
          break;
        }
        case OBJ_PIN: {
          pin* p = static_cast<pin*>(o);
          Pellan::MutableContainerT<Pellan::IPin> added;
          // Every pin from MakeSymbol has a label, so its first text is used without a null test.
          // The pin has to be added first, as the next two calls refer to it.
          bench::Check(comp->AddPin(added, p->GetFirstText()->GetString(), {Pellan::ePinTypeUnspecified}));
          bench::Check(view->SetPinData(added, Qrl::MakePinData(p)));
          bench::Check(view->SetPinLabel(added, To::CreateLabelData(p->GetFirstText())));
          break;
        }
        case OBJ_ATTRIBUTE: {
          const text* t = static_cast<const text*>(o);
          // Only attributes without an owner are written here; the break leaves the switch, and
          // the walk goes on with the next object.
          if (t->GetOwner() != nullptr) break;
          attributes.Add({t->GetString(), t->GetAttValue(text::attOwn), Pellan::eAttrType1});
          bench::Check(view->SetAttr(t->GetString(), t->GetAttValue(text::attOwn), To::CreateAttrData(t)));
          break;
        }
        default: break;
      }
    }
    bench::Check(comp->SetAttributes(attributes));
    bench::Check(view->SetData(Qrl::MakeCompDefData(symbol.get())));
  }
}
BENCHMARK(BM_RawDefinitionCalls)->Unit(benchmark::kMicrosecond);

}  // namespace
