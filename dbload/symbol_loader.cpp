/*
 * Turns a component definition and its view into a symbol block, and matches placed instances'
 * pins back to such blocks. BuildSymbolBlock does the filling for each entry point; the loaders
 * around it differ in how they find the definition, which read resolution they put in force and
 * what they attach afterwards. Lengths are converted under the current read resolution, so that
 * must be set before filling starts. LoadComponentBlock is also installed in the load seams,
 * through which other loaders reach it.
 */
#include "dbload/symbol_loader.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "dbload/data_converters.h"
#include "dbload/db_access.h"
#include "dbload/load_diagnostics.h"
#include "dbload/load_seams.h"
#include "dbload/load_texts.h"
#include "model/core/application_host.h"
#include "model/core/block.h"
#include "model/core/globals.h"
#include "model/core/host_interfaces.h"
#include "model/core/name_compare.h"
#include "model/core/object_alloc.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/pin.h"
#include "runtime/kzstr.h"
#include "settings/resolutions.h"

namespace Qrl::Pellan::DataModel {

using namespace ::Pellan;
using Qrl::Metrics::Resolutions;
namespace From = DataConverters::FromPellan;

namespace {

int32_t ToEnv(int32_t length) { return int32_t(Resolutions::Db2Env(length)); }

std::string ExternalsText(const ContainerT<ISnapshot const>& snapshot) {
  // Without the interface the text is simply empty; a missing host service does not stop a load.
  Qrl::InterfacePtr<Qrl::IExternalsAsymilator> assimilator(Qrl::kIExternalsAsymilator);
  return assimilator ? assimilator->GetExternalsText(snapshot) : std::string();
}

// Composite kind of a symbol whose definition has this child block.
block::CompositeType_e CompositeKind(const ContainerT<IBlock const>& child) {
  BitContainerT<EBlockType> types;
  if (!child->GetType(types)) types.Clear();  // not readable: no types
  // The schematic type decides first: schematic with sheets gives CT_SCHEMATIC, schematic alone
  // CT_ICT, and sheets alone still CT_NONE.
  if (!types.Contains(eBlockTypeSchematic)) return block::CT_NONE;
  return types.Contains(eBlockTypeSheets) ? block::CT_SCHEMATIC : block::CT_ICT;
}

// Pins of the definition, each with its label and attribute texts before it.
void LoadSymbolPins(const ContainerT<IComp const>& definition, const ContainerT<ICompViewQrl const>& view, block* b,
                    ErrorCounter& errors) {
  for (IteratorT<IPin const> it = ThrowingCall(definition, &IComp::GetIterPins); it.IsValid(); ++it) {
    const ContainerT<IPin const> dbPin = it.GetContainer();
    PinDataQrl data;
    ThrowIfFailed(view->GetPinData(dbPin, data));
    // Held here until the block takes the pin at the end of the pass, so a failed read in between
    // destroys it.
    std::unique_ptr<pin> p(q_alloc_pin());
    if (!p) throw std::bad_alloc();
    p->SetId(data.id);
    // Raises the block's last object id to the largest pin id seen: from 0, ids 3, 9, 5 leave it
    // at 9.
    if (data.id > b->GetLastObjectId()) b->SetLastObjectId(data.id);
    p->SetSecondEnd(ToEnv(data.x2), ToEnv(data.y2));
    p->SetFirstEnd(ToEnv(data.x), ToEnv(data.y));
    p->SetSide(int8_t(data.side));
    // The record's bit 0 is the pin's sense bit, as the converter writes it;
    // pass-through marks come from the pin names once all are read.
    p->SetPinFlags(uint32_t(data.flags) & pin::kSenseBit);
    p->SetBlock(b);
    From::CopyGraphicsData(data.style, p.get());

    LabelDataQrl label;
    if (view->GetPinLabel(dbPin, label)) {
      const std::string name = GetPinName(dbPin);
      text* t = From::MakeLabelText(label);
      if (t == nullptr) throw std::bad_alloc();
      t->SetValue(name.c_str());
      b->InsertLast(t);  // the block owns it from here
      p->LinkText(t);
    }

    // Table and names are new for each pin, so nothing collected for one pin carries over to the
    // next; only the error counter is shared. The texts are attached before the pin is inserted,
    // which keeps the list order the header promises.
    PlacementTable table;
    ObjectTextSink sink(p.get(), table);
    NameTable names;
    AttributeTextArgs args;
    args.names = &names;
    args.sink = &sink;
    args.errors = &errors;
    ConvertSymbolPinAttributes(view, dbPin, ThrowingCall(dbPin, &IPin::GetAttributes), args);
    AttachCollectedTexts(b, table);

    p->SetIndex(GetPinIndex(dbPin));
    b->InsertLast(p.release());
  }
}

bool ReadSystemAttribute(const ContainerT<IComp const>& definition, const char* name, std::string& value) {
  // Failure here only means "no such attribute" to the callers, so it is returned and not thrown.
  return definition->GetAttribute(MangledName(name), value, eAttrType1).IsSuccess();
}

}  // namespace

void BuildSymbolBlock(const ContainerT<IComp const>& definition, block* b) {
  ErrorCounter errors;
  ContainerT<ICompViewQrl const> view;
  ThrowIfFailed(ICompViewQrl::Init(view, definition));

  const std::string fullName = GetCompName(definition);
  // Splits at the first dot: "nand.2" gives name "nand" and sheet "2", and "a.b.c" gives "a" and
  // "b.c". Without a dot the whole text is the name and the sheet name is the generated one.
  const size_t dot = fullName.find('.');
  b->SetNameOwned(kzStringDup(fullName.substr(0, dot).c_str()));
  b->SetSheetName(dot == std::string::npos ? Qrl::Model::GeneratedSymbolSheetName()
                                           : Qrl::SheetName(fullName.substr(dot + 1).c_str()));
  const std::string library = ThrowingCall(definition, &IComp::GetPartitionName);
  b->SetLibraryOwned(kzStringDup(library.c_str()));

  const BitContainerT<ECompType> types = ThrowingCall(definition, &IComp::GetType);
  const int blockType = SymbolBlockType(types);
  b->SetBlockType(int8_t(blockType));
  // Only block type 0 gets a composite kind and a child block Index; for other types both are left
  // untouched here.
  if (blockType != 0) {
    b->SetFlag(block::kFub, false);
  } else {
    b->SetCompositeType(block::CT_NONE);
    ContainerT<IBlock const> child;
    // A failed lookup counts as having no child, so the CT_NONE set above stands.
    if (definition->GetChildBlock(child)) {
      b->SetCompositeType(CompositeKind(child));
      Index childIndex;
      if (child->GetIndex(childIndex)) b->SetChildBlockIndex(childIndex);
    }
    b->SetFlag(block::kFub, !types.Contains(eCompTypePhysical));
  }
  b->SetIndex(GetCompIndex(definition));

  LoadSymbolPins(definition, view, b, errors);
  LoadCompViewGraphics(view, b);

  {
    PlacementTable table;
    SheetTextSink sink(table);
    NameTable names;
    AttributeTextArgs args;
    args.names = &names;
    args.sink = &sink;
    args.errors = &errors;
    ConvertSymbolAttributes(view, ThrowingCall(definition, &IComp::GetAttributes), args);
    AttachCollectedTexts(b, table);
  }

  std::string value;
  // A rebuilt block keeps no date its definition no longer has.
  b->SetRevisionOwned(ReadSystemAttribute(definition, "__BlkDate", value) ? kzStringDup(value.c_str()) : nullptr);
  // The presence of the attribute is enough, whatever its value; a definition without a library
  // name is local as well.
  b->SetIsLocalSymbol(ReadSystemAttribute(definition, "__LocalSymbol", value) || library.empty());
  // Here the value counts: "true" or "TRUE" marks reuse, while another text or a missing attribute
  // does not.
  b->SetIsReuse(ReadSystemAttribute(definition, "ReuseBlock", value) && model_names::EqualNoCase(value, "TRUE"));

  CompDefDataQrl extents;
  // Extents come from the view's record when it can be read. The fallback runs only now because
  // pins, graphics and texts are all in the block by this point.
  if (view->GetData(extents)) {
    b->SetExtents(ToEnv(extents.x1), ToEnv(extents.y1), ToEnv(extents.x2), ToEnv(extents.y2));
  } else if (const auto& compute = GetLoadSeams().computeBlockExtents) {
    compute(b);
  }
  if (const auto& mark = GetLoadSeams().markPassThroughPins) mark(b);
  errors.ReportSummary();
}

block* NewSymbolBlock(const ContainerT<IComp const>& definition) {
  std::unique_ptr<block> b(q_alloc_block(KIND_SYMBOL));
  if (!b) return nullptr;
  BuildSymbolBlock(definition, b.get());
  return b.release();
}

block* LoadComponentBlock(ContainerT<ISnapshot const> snapshot, const Index& index) {
  // It writes nothing: one read scope keeps it to one commit.
  const ::Pellan::ReadScope oneRead(snapshot);
  ContainerT<IComp const> definition;
  (void)snapshot->GetCompDefinition(definition, index);
  // The lookup's result is dropped above; the handle's validity alone decides.
  if (!definition.IsValid()) return nullptr;
  // Must be open before the block is filled, as coordinates are converted during filling. It lasts
  // to the end of the function, so the resolution test below runs under it too.
  DbReadScope scope(Qrl::Metrics::Database::DetectResolution(*definition));
  std::unique_ptr<block> b(NewSymbolBlock(definition));
  if (!b) return nullptr;
  b->SetExternalsText(ExternalsText(snapshot));
  b->SetDatabaseFile(DatabaseFileOf(snapshot));
  if (const auto& make = GetLoadSeams().makeCompUpdateQueue) {
    if (Qrl::IUpdateQueue* queue = make(definition, snapshot, b.get())) b->SetUpdateQueue(queue);
  }
  const Qrl::Metrics::Resolution env = Resolutions::GetEnv();
  // Conversion updates are registered only when the data was read in a resolution other than the
  // environment's but would be written in the environment's. If reading already matches, or
  // writing does not, nothing is registered.
  if (Resolutions::GetDbWrite() == env && !(Resolutions::PickDbRead() == env)) {
    Qrl::Metrics::Database::RegisterConversionUpdates(b.get());
  }
  // Told last, when the queue, texts and conversion updates are in place.
  if (IApplicationHost* host = GetApplicationHost()) host->OnSymbolBlockLoaded(b.get());
  return b.release();
}

bool ReloadSymbolBlock(const ContainerT<ISnapshot const>& snapshot, block* b) {
  if (b == nullptr || b->GetKind() != KIND_SYMBOL) return false;
  b->SetIndex(Index());
  std::string name = b->GetName() != nullptr ? b->GetName() : "";
  // BuildSymbolBlock stores name and sheet apart, so they are joined again for the search: "nand"
  // with sheet "2" looks for "nand.2". A name that already has a dot is used as it is.
  if (name.find('.') == std::string::npos) name += std::string(".") + static_cast<const char*>(b->GetSheetName());
  ListT<CompInfo> found;
  const std::string library = b->GetLibrary() != nullptr ? b->GetLibrary() : "";
  if (!snapshot->FindCompDefinition(found, library, name, "", BitContainerT<ESearchParams>{eSearchDefault})) return false;
  // Exactly one component with exactly one view is accepted. This and the other checks that answer
  // false come before Clear, so a refused reload keeps the block's contents, though its Index has
  // been reset by then.
  if (found.size() != 1 || found[0].views.size() != 1) return false;
  ContainerT<IComp const> definition;
  if (!snapshot->GetCompDefinition(definition, found[0].views[0].index)) return false;

  // Saved across Clear and the refill, since holders of the block still count on their references.
  const int32_t references = b->GetRefCount();
  b->Clear();
  {
    DbReadScope scope(Qrl::Metrics::Database::DetectResolution(*definition));
    BuildSymbolBlock(definition, b);
  }
  b->SetRefCount(references);
  // BuildSymbolBlock sets neither of these, so they are given again after the refill, as in
  // LoadComponentBlock.
  b->SetExternalsText(ExternalsText(snapshot));
  b->SetDatabaseFile(DatabaseFileOf(snapshot));
  return true;
}

block* LoadSymbolBlockFromComp(const ContainerT<IComp const>& definition) {
  DbReadScope scope(Qrl::Metrics::Database::DetectResolution(*definition));
  return NewSymbolBlock(definition);
}

block* LoadPartitionComponentBlock(const ContainerT<IPartition const>& partition, const Index& index) {
  ContainerT<IComp const> definition;
  (void)partition->GetCompDefinition(definition, index);
  if (!definition.IsValid()) return nullptr;
  // Opens no read scope of its own, unlike LoadSymbolBlockFromComp: the caller's read resolution
  // applies.
  return NewSymbolBlock(definition);
}

void SetPinInstanceIndexes(component* c, const ContainerT<IComp const>& instance, ListedPins* listed) {
  // The connection of each symbol pin Index, sorted (one array, not a node
  // per pin); of one Index given twice the later connection is found.
  using Entry = std::pair<Index, connection*>;
  std::vector<Entry> bySymbolPin;
  for (connection* k = c->GetConnections(); k != nullptr; k = k->next) {
    // Connections without a symbol pin have nothing to match by and keep their Index.
    if (k->p != nullptr) bySymbolPin.emplace_back(k->p->GetIndex(), k);
  }
  // Stability matters: equal Indexes stay in connection order, so the last of a run is the later
  // connection.
  std::stable_sort(bySymbolPin.begin(), bySymbolPin.end(),
                   [](const Entry& a, const Entry& b) { return a.first < b.first; });
  for (IteratorT<IPin const> it = ThrowingCall(instance, &IComp::GetIterPins); it.IsValid(); ++it) {
    const ContainerT<IPin const> p = it.GetContainer();
    const Index definition = GetPinDefinitionIndex(p);
    // Finds the end of the run, and the entry before it is the match. With A:k1, A:k3, B:k2,
    // looking up A lands on B:k2 and one step back gives k3.
    auto after = std::upper_bound(bySymbolPin.begin(), bySymbolPin.end(), definition,
                                  [](const Index& d, const Entry& e) { return d < e.first; });
    // At the beginning there is no entry to step back to; a different Index before it means no
    // connection has this pin. Either way nothing is set.
    if (after != bySymbolPin.begin() && (after - 1)->first == definition) (after - 1)->second->SetIndex(GetPinIndex(p));
    Index index;
    // Pins are listed whether or not a connection matched, but one whose Index cannot be read is
    // left out.
    if (listed != nullptr && p->GetIndex(index)) listed->emplace_back(index, p);
  }
}

namespace {

// The block-list interface loads symbols through this loader.
const bool installed = [] {
  // Runs during static initialization; the seams object is created on first use, so it exists
  // whichever initializer comes first.
  GetLoadSeams().loadComponentBlock = [](const LoadSeams::Snapshot& snapshot, const Index& index) {
    return LoadComponentBlock(snapshot, index);
  };
  return true;
}();

}  // namespace

}  // namespace Qrl::Pellan::DataModel
