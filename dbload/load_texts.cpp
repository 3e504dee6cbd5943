/*
 * Turns the stored attributes and labels of database objects into text objects of a block. For
 * each object, the converters make or reuse texts by attribute name and hand them to a sink, which
 * records owner and sub-object in a PlacementTable; AttachCollectedTexts then links the texts into
 * the owners' chains and the block. Components and pins take two passes over one NameTable, own
 * values first and occurrence values second, so that both values land on the same text. Until the
 * table is attached it holds the texts, and the block is not changed.
 */
#include "dbload/load_texts.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "dbload/data_converters.h"
#include "dbload/db_access.h"
#include "dbload/load_diagnostics.h"
#include "model/core/block.h"
#include "model/core/contents_filter.h"
#include "model/core/object_alloc.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "platform/utils/property_mangler.h"
#include "settings/app_configuration_utils.h"
#include "settings/resolutions.h"

namespace Qrl::Pellan::DataModel {

using namespace ::Pellan;
namespace From = DataConverters::FromPellan;

// ---- Placement table ----

bool PlacementTable::Holds(const text* t) const {
  // The position map stays empty while the table is small; then the entries themselves are walked.
  if (!positions_.empty()) return positions_.count(t) != 0;
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.t.get() == t; });
}

// Finds the entry of a text or makes one that takes the text over. Up to kWalked entries are
// searched by walking; the next new text builds the position map, which serves from then on.
PlacementTable::Entry& PlacementTable::Slot(text* t) {
  if (positions_.empty()) {
    for (Entry& e : entries_)
      if (e.t.get() == t) return e;
    if (entries_.size() < kWalked) {
      entries_.emplace_back();
      entries_.back().t.reset(t);
      return entries_.back();
    }
    positions_.reserve(2 * kWalked);
    // The entries made so far must be in the map before the insertion below, or a text already
    // held would get a second entry and be owned twice.
    for (size_t i = 0; i < entries_.size(); ++i) positions_.emplace(entries_[i].t.get(), i);
  }
  // The size is the position the new entry gets, because emplace_back follows at once when the
  // text is new.
  auto [it, fresh] = positions_.try_emplace(t, entries_.size());
  if (fresh) {
    entries_.emplace_back();
    entries_.back().t.reset(t);
  }
  return entries_[it->second];
}

// The last call for a text wins: recording it again replaces owner and item and revives a dropped
// text.
void PlacementTable::Record(text* t, net_comp_or_pin* owner, void* item) {
  if (t == nullptr) return;
  Entry& e = Slot(t);
  e.owner = owner;
  e.item = item;
  e.dropped = false;
}

// The entry stays and keeps holding the text. The NameTable may still point to it, and the
// occurrence pass may still set a value on it, so it must not be freed before the table is
// cleared.
void PlacementTable::Drop(text* t) {
  if (t == nullptr) return;
  Entry& e = Slot(t);
  e.owner = nullptr;
  e.item = nullptr;
  e.dropped = true;
}

void AttachCollectedTexts(block* b, PlacementTable& table) {
  // The last text of each owner's chain, found once per owner. A table mostly
  // holds one owner's texts: the first owner's tail is kept aside, the
  // others' in a map.
  const auto chainEnd = [](net_comp_or_pin* owner) {
    text* last = nullptr;
    for (text* c = owner->GetFirstText(); c != nullptr; c = c->GetNext()) last = c;
    return last;
  };
  net_comp_or_pin* firstOwner = nullptr;
  text* firstTail = nullptr;
  std::unordered_map<net_comp_or_pin*, text*> otherTails;
  // Gives a reference to the stored tail, so the loop below can move it on after each text and
  // append the next one without walking the chain again.
  const auto tailOf = [&](net_comp_or_pin* owner) -> text*& {
    if (firstOwner == nullptr) {
      firstOwner = owner;
      firstTail = chainEnd(owner);
    }
    if (owner == firstOwner) return firstTail;
    auto [it, fresh] = otherTails.try_emplace(owner, nullptr);
    if (fresh) it->second = chainEnd(owner);
    return it->second;
  };
  for (PlacementTable::Entry& e : table.Entries()) {
    if (e.dropped) continue;
    text* t = e.t.release();
    // A text without owner, as the sheet's own texts are, joins no chain and goes only into the
    // block's list.
    if (e.owner != nullptr) {
      text*& tail = tailOf(e.owner);
      // The text becomes the end of the chain, so a link it may still carry has to go first.
      t->SetNext(nullptr);
      if (tail == nullptr) {
        // The first text of an empty chain goes in through LinkText; a later one is hooked behind
        // the tail directly, so its owner has to be set here.
        e.owner->LinkText(t);
      } else {
        tail->SetNext(t);
        t->SetOwner(e.owner);
      }
      tail = t;
    }
    t->SetSubObject(e.item);
    // Keeps the block's last attribute id at or above the ids of the attached texts; -1 stands for
    // a text without id. With a last id of 5 and texts 3, 9 and -1 it becomes 9.
    const int32_t id = t->GetTextId().Value();
    if (id != -1 && id > b->GetLastAttributeId()) b->SetLastAttributeId(id);
    b->InsertLast(t);
  }
  // Attached texts were released above, so only the dropped ones are still held by the table at
  // this point.
  table.Clear();
}

// ---- Sinks ----

void SheetTextSink::AttachWithItem(text* t, void*, ErrorCounter&) { table_.Drop(t); }
void SheetTextSink::AttachAt(text* t, int32_t, ErrorCounter&) { table_.Record(t, nullptr, nullptr); }

// A net text finds its place by the segment reference alone, so one that comes with an item is
// dropped.
void NetTextSink::AttachWithItem(text* t, void*, ErrorCounter&) { table_.Drop(t); }

// Finds the net a reference belongs to by the low 16 bits of its id. When the sink was given its
// nets, only those are searched.
net* NetTextSink::Owner(int32_t reference) const {
  const int idBits = From::SegmentNetId(reference);
  if (!owners_.empty()) {
    for (net* n : owners_)
      if (n != nullptr && (n->GetId().Value() & 0xFFFFu) == uint32_t(idBits)) return n;
    // No fallback to the block's list: a miss among the given nets means the text is dropped.
    return nullptr;
  }
  // The id index of the block's list: no walk of the list per text.
  object* found =
      block_->GetObjects().FindById(idBits, [](const object* o) { return o->GetType() == OBJ_NET; });
  // The cast relies on the type test in the look-up above, which lets only nets through.
  return static_cast<net*>(found);
}

// The reference holds both the net's id bits and the segment's number. An unknown net drops the
// text silently, a missing segment is reported first.
void NetTextSink::AttachAt(text* t, int32_t reference, ErrorCounter& errors) {
  net* n = Owner(reference);
  if (n == nullptr) {
    table_.Drop(t);
    return;
  }
  const int ordinal = From::SegmentNumber(reference);
  segment* s = n->GetSegments();
  // Segments count from 0 along the net's list: number 2 is the third one. On a net with two
  // segments s ends as null and the text is reported with message 12001.
  for (int i = 0; s != nullptr && i < ordinal; ++i) s = s->next;
  if (s == nullptr) {
    std::string label;
    n->GetLabel(label);
    errors.Report(12001, label, t->GetString());
    table_.Drop(t);
    return;
  }
  table_.Record(t, n, s);
}

// The text always goes to the sink's one owner; the item, here a pin, becomes its sub-object.
void ObjectTextSink::AttachWithItem(text* t, void* item, ErrorCounter&) { table_.Record(t, owner_, item); }
void ObjectTextSink::AttachAt(text* t, int32_t, ErrorCounter&) { table_.Record(t, owner_, nullptr); }

block* ObjectTextSink::OwnerSymbol() const {
  // The type test has to come before the cast, since the owner may be a net or a pin as well.
  if (owner_ == nullptr || owner_->GetType() != OBJ_COMPONENT) return nullptr;
  return static_cast<component*>(owner_)->GetSymbol();
}

// ---- Converters ----

namespace {

template <class T>
T* Checked(T* t) {
  // Turns a null from the allocators into an exception, so the code after it can use the text
  // without a test.
  if (t == nullptr) throw std::bad_alloc();
  return t;
}

// A coordinate moved, held within the coordinate range: a symbol's extents
// and pins may lie anywhere.
int32_t Moved(int32_t v, int32_t by) { return int32_t(std::clamp<int64_t>(int64_t(v) + by, INT32_MIN, INT32_MAX)); }

int32_t TextHeight() {
  return int32_t(Qrl::Metrics::Resolutions::Cfg2Env(Qrl::iAppConfigurationUtils::Instance().GetTextDefaults().size));
}

// Which stored attributes get no text.
enum class Skip { kObject, kSymbol, kNone };

// System properties are left out for objects and symbols alike. Objects also leave out eAttrType1
// in both passes and eAttrType2 in the occurrence pass only, so a type 2 attribute keeps just its
// own value.
bool Skipped(const Attribute& a, Skip skip, text::attributeType_e valueSet) {
  if (skip == Skip::kNone) return false;
  if (NQrlUtils::CPropertyMangler::TypeOf(a.name) == Qrl::DataModel::ptSystem) return true;
  if (skip == Skip::kSymbol) return false;
  return a.type == eAttrType1 || (valueSet == text::attOccurrence && a.type == eAttrType2);
}

// The one algorithm of every converter; display(name, value, record) reads an
// attribute's display record.
template <class Display>
void Convert(const ListAttribute& attributes, Skip skip, AttributeTextArgs& args, Display display) {
  for (const Attribute& a : attributes) {
    if (Skipped(a, skip, args.valueSet)) continue;
    std::vector<text*> texts;
    // Only the occurrence pass looks for texts already made under the name. In the own pass two
    // attributes of the same name therefore get a text each.
    auto held = args.valueSet == text::attOccurrence ? args.names->find(a.name) : args.names->end();
    if (held != args.names->end() && !held->second.empty()) {
      texts = held->second;
    } else {
      AttrDataQrl data;
      std::unique_ptr<text> t;
      int32_t reference = -1;
      // A display record counts only with a text size of at least 1; otherwise the attribute is
      // treated as having none.
      if (display(a.name, a.value, data) && data.text.size >= 1) {
        t.reset(Checked(q_alloc_attribute(-1)));
        From::CopyTextData(data.text, t.get());
        t->SetVisibility(From::Visibility(data.visibility));
        t->SetTextId(data.id);
        reference = data.segment;
        // The next default-placed text of this list goes one text height lower.
        if (args.y != -1 && t->GetVisibility() == 1) args.y = Moved(args.y, -TextHeight());
      } else if (args.x == -1 || args.y == -1) {
        // A -1 in x or y means that there is no default position, so an attribute without display
        // record gets no text at all. Nets and buses are loaded this way.
        continue;
      } else {
        t.reset(Checked(q_alloc_attribute(-1)));
        InitAttributeText(t.get(), args.x, args.y, a.name.c_str());
        // The id -1 keeps a default-placed text out of the block's last attribute id when it is
        // attached.
        t->SetTextId(-1);
      }
      // A text first made for an occurrence value has no own value.
      if (args.valueSet == text::attOccurrence) t->ResetAttValue(text::attOwn);
      // Ownership passes to the sink's table below; the NameTable keeps a plain pointer, which is
      // good only until the table is attached or cleared.
      text* made = t.release();
      (*args.names)[a.name].push_back(made);
      // With an item the text hangs on that item, and the segment reference read above is not
      // used.
      if (args.item != nullptr) {
        args.sink->AttachWithItem(made, args.item, *args.errors);
      } else {
        args.sink->AttachAt(made, reference, *args.errors);
      }
      texts.push_back(made);
    }
    // Reused and new texts take the same path. SetValue gets the attribute's name; the value
    // itself goes into the value set of the current pass, so an occurrence value does not
    // overwrite the own one.
    for (text* t : texts) {
      t->SetValue(a.name.c_str());
      std::string value = a.value;
      if (args.filter != nullptr) {
        std::string replaced;
        // The filter may put another value in place of the stored one for this instance; when it
        // answers false the stored value stays.
        if (args.filter->GetAttributeValue(args.instance, a.name, replaced)) value = replaced;
      }
      t->SetAttValue(args.valueSet, value.c_str());
    }
  }
}

}  // namespace

// A display record that cannot be read counts as no record, so the attribute goes to the default
// position or, without one, gets no text. The same holds for the other converters below.
void ConvertCompAttributes(const ContainerT<IBlockViewQrl const>& view, const ContainerT<IComp const>& comp,
                           const ListAttribute& attributes, AttributeTextArgs& args) {
  Convert(attributes, Skip::kObject, args, [&](const std::string& n, const std::string& v, AttrDataQrl& d) {
    return GetCompAttrData(view, comp, n, v, d).IsSuccess();
  });
}

void ConvertPinAttributes(const ContainerT<IBlockViewQrl const>& view, const ContainerT<IPin const>& pin,
                          const ListAttribute& attributes, AttributeTextArgs& args) {
  Convert(attributes, Skip::kObject, args, [&](const std::string& n, const std::string& v, AttrDataQrl& d) {
    return GetPinAttrData(view, pin, n, v, d).IsSuccess();
  });
}

void ConvertBusAttributes(const ContainerT<IBlockViewQrl const>& view, const ContainerT<IBus const>& bus,
                          const ListAttribute& attributes, AttributeTextArgs& args) {
  Convert(attributes, Skip::kObject, args, [&](const std::string& n, const std::string& v, AttrDataQrl& d) {
    return GetBusAttrData(view, bus, n, v, d).IsSuccess();
  });
}

void ConvertNetAttributes(const ContainerT<IBlockViewQrl const>& view, const ContainerT<INet const>& net,
                          const ListAttribute& attributes, AttributeTextArgs& args) {
  Convert(attributes, Skip::kObject, args, [&](const std::string& n, const std::string& v, AttrDataQrl& d) {
    return GetNetAttrData(view, net, n, v, d).IsSuccess();
  });
}

void LoadSheetAttributes(const ContainerT<IBlockViewQrl const>& view, const ContainerT<IGroup const>& group,
                         const ListAttribute& attributes, AttributeTextArgs& args) {
  // The library's own attributes of the group (sheet id, order, resolution
  // mark) are no texts of the sheet: a sheet stored and loaded back holds the
  // texts it held.
  Convert(attributes, Skip::kSymbol, args, [&](const std::string& n, const std::string& v, AttrDataQrl& d) {
    return GetGroupAttrData(view, group, n, v, d).IsSuccess();
  });
}

// With Skip::kSymbol only system properties are left out; eAttrType1 and eAttrType2 attributes,
// which instances skip, do get texts here.
void ConvertSymbolAttributes(const ContainerT<ICompViewQrl const>& view, const ListAttribute& attributes,
                             AttributeTextArgs& args) {
  Convert(attributes, Skip::kSymbol, args, [&](const std::string& n, const std::string& v, AttrDataQrl& d) {
    return view->GetAttr(n, v, d).IsSuccess();
  });
}

void ConvertSymbolPinAttributes(const ContainerT<ICompViewQrl const>& view, const ContainerT<IPin const>& pin,
                                const ListAttribute& attributes, AttributeTextArgs& args) {
  Convert(attributes, Skip::kSymbol, args, [&](const std::string& n, const std::string& v, AttrDataQrl& d) {
    return view->GetPinAttr(pin, n, v, d).IsSuccess();
  });
}

// ---- Labels ----

namespace {

Result NoLabelWhenHidden(Result r, const LabelDataQrl& data) {
  // A visibility of -1 becomes a failure, so callers need one test for both "could not be read"
  // and "has no label". A failure of the database passes through unchanged.
  if (r && data.visibility == -1) return Result::Failure(eCategoryModel, eCodeNotFound, "the object has no label");
  return r;
}

// The view gives the look and place of the label, the caller its wording. The segment matters to a
// net sink only; an object sink ignores it.
void HandLabel(const LabelDataQrl& data, const std::string& value, TextSink& sink, ErrorCounter& errors) {
  std::unique_ptr<text> t(Checked(From::MakeLabelText(data)));
  t->SetValue(value.c_str());
  sink.AttachAt(t.release(), data.segment, errors);
}

}  // namespace

Result FindCompLabel(const ContainerT<IBlockViewQrl const>& view, const ContainerT<IComp const>& comp,
                     LabelDataQrl& data) {
  return NoLabelWhenHidden(view->GetCompLabel(comp, data), data);
}

Result FindBusLabel(const ContainerT<IBlockViewQrl const>& view, const ContainerT<IBus const>& bus,
                    LabelDataQrl& data) {
  return NoLabelWhenHidden(view->GetBusLabel(bus, data), data);
}

void LoadCompLabel(const ContainerT<IBlockViewQrl const>& view, const ContainerT<IComp const>& comp,
                   TextSink& sink, ErrorCounter& errors) {
  LabelDataQrl data;
  // A missing or unreadable label is no error here: nothing is made and nothing is counted.
  if (!FindCompLabel(view, comp, data)) return;
  HandLabel(data, GetCompLabel(comp), sink, errors);
}

void LoadBusLabel(const ContainerT<IBlockViewQrl const>& view, const ContainerT<IBus const>& bus, TextSink& sink,
                  ErrorCounter& errors) {
  LabelDataQrl data;
  if (!FindBusLabel(view, bus, data)) return;
  HandLabel(data, GetBusLabel(bus), sink, errors);
}

// ---- Texts of loaded objects ----

namespace {

// The occurrence of an object in the path, or the object itself when the
// path is not valid or has none.
template <class T, class Get>
ContainerT<T const> InPath(const ContainerT<IPath const>& path, const ContainerT<T const>& object, Get get) {
  // Each step that fails falls back to the object itself, so callers can compare the two pointers
  // to learn whether there is a separate occurrence to read.
  if (!path.IsValid()) return object;
  Index index;
  if (!object->GetIndex(index)) return object;
  ContainerT<T const> occurrence;
  if (!((*path).*get)(occurrence, index)) return object;
  return occurrence;
}

// Where a component's attribute texts without display data go: its position
// moved by its symbol's lower-left corner (not moved for a symbol without
// extents).
void DefaultTextPosition(const component* m, int32_t& x, int32_t& y) {
  x = m->GetX();
  y = m->GetY();
  block* symbol = m->GetSymbol();
  if (symbol == nullptr) return;
  int32_t x1, y1, x2, y2;
  symbol->GetExtents(x1, y1, x2, y2);
  // Extents with a lower corner beyond the upper one mean that the symbol has none. Otherwise a
  // component at (100, 200) whose symbol starts at (-30, -20) gets its default texts at (70, 180).
  if (x1 > x2 || y1 > y2) return;
  x = Moved(x, x1);
  y = Moved(y, y1);
}

// Where a pin's attribute without display record goes, relative to its
// component; false for a side that has none.
bool PinDefaultOffset(const pin* p, int32_t& dx, int32_t& dy) {
  switch (p->GetSide()) {
    case 0:
      dx = p->GetX1(), dy = p->GetY2();
      return true;
    case 3:
      dx = p->GetX2(), dy = p->GetY1();
      return true;
    case 1:
    case 2:
      dx = p->GetX1(), dy = p->GetY1();
      return true;
    default:
      return false;
  }
}

// Loads a pin's texts in two passes, own and then occurrence values. The texts join the
// component's chain, with the pin as their sub-object.
void LoadPinTexts(const SheetHandles& sheet, component* m, connection* c, const ContainerT<IPin const>& dbPin,
                  PlacementTable& table, ErrorCounter& errors) {
  ListAttribute own;
  if (!dbPin->GetAttributes(own)) own.clear();  // not readable: no texts

  NameTable names;
  ObjectTextSink sink(m, table);
  AttributeTextArgs args;
  args.names = &names;
  args.sink = &sink;
  args.errors = &errors;
  // Without a pin object the item is null, so the converter attaches by reference and the text
  // hangs on the component alone.
  args.item = c->p;
  int32_t dx = 0, dy = 0;
  if (c->p != nullptr && PinDefaultOffset(c->p, dx, dy)) {
    args.x = Moved(m->GetX(), dx);
    args.y = Moved(m->GetY(), dy);
  } else {
    args.x = m->GetX();
    args.y = m->GetY();
  }
  // The first pass lowers args.y with each visible text it places from a display record; the start
  // is kept so that the second pass begins at the same position.
  const int32_t x = args.x, y = args.y;
  ConvertPinAttributes(sheet.view, dbPin, own, args);

  const ContainerT<IPin const> occurrence = InPath(sheet.path, dbPin, &IPath::GetPinInPath);
  // Without an occurrence of its own the pin's list is the one just read.
  ListAttribute values;
  // The own list may be moved away because its pass is over. Unlike the component's attributes, an
  // unreadable list is taken as empty and does not throw.
  if (occurrence.Get() == dbPin.Get()) values = std::move(own);
  else if (!occurrence->GetAttributes(values)) values.clear();
  values.Unique(true, true);
  // From here on the converter looks into names first and adds occurrence values to the texts of
  // the first pass. New texts arise only for names that have none yet.
  args.valueSet = text::attOccurrence;
  args.x = x;
  args.y = y;
  ConvertPinAttributes(sheet.view, occurrence, values, args);
}

// Item, filter, instance and value set keep their defaults; callers that need them set them
// afterwards.
AttributeTextArgs ArgsFor(NameTable& names, TextSink& sink, ErrorCounter& errors, int32_t x, int32_t y) {
  AttributeTextArgs args;
  args.names = &names;
  args.sink = &sink;
  args.errors = &errors;
  args.x = x;
  args.y = y;
  return args;
}

}  // namespace

// Label, attributes and pin texts of one component all go into one table. A database failure
// thrown on the way therefore leaves the block and the component's chain as they were.
void LoadCompAttributeTexts(block* b, const SheetHandles& sheet, const ContainerT<IComp const>& comp, component* m,
                            Qrl::IContentsFilter* filter, const Index& instance, ErrorCounter& errors,
                            const ListedPins* pins) {
  PlacementTable table;
  ObjectTextSink sink(m, table);
  // The label comes first, so it stands ahead of the attribute texts in the component's chain.
  LoadCompLabel(sheet.view, comp, sink, errors);

  int32_t x, y;
  DefaultTextPosition(m, x, y);
  NameTable names;
  AttributeTextArgs args = ArgsFor(names, sink, errors, x, y);
  args.filter = filter;
  args.instance = instance;
  ListAttribute own = ThrowingCall(comp, &IComp::GetAttributes);
  ConvertCompAttributes(sheet.view, comp, own, args);

  BitContainerT<ECompType> types;
  if (!comp->GetType(types)) types.Clear();  // not readable: no type, the occurrence pass runs
  // A ripper gets its own values only; its occurrence in the path is not read.
  if (!types.Contains(eCompTypeRipper)) {
    const ContainerT<IComp const> occurrence = InPath(sheet.path, comp, &IPath::GetCompInPath);
    // Without an occurrence of its own the instance's list is the one just read.
    ListAttribute values =
        occurrence.Get() == comp.Get() ? std::move(own) : ThrowingCall(occurrence, &IComp::GetAttributes);
    values.Unique(true, true);
    args.valueSet = text::attOccurrence;
    // Back to the starting position, since the own pass may have lowered args.y.
    args.x = x;
    args.y = y;
    ConvertCompAttributes(sheet.view, occurrence, values, args);
  }

  // The instance's own pins are listed once (or were, by the caller), not
  // looked up one by one; a pin the listing lacks is looked up as before.
  ListedPins ownListing;
  const ListedPins* listing = pins;
  for (connection* c = m->GetConnections(); c != nullptr; c = c->next) {
    // A connection without Index has no database pin to read texts from.
    if (c->GetIndex().IsEmpty()) continue;
    if (listing == nullptr) {
      // Listed at the first connection that needs it, so a component without such connections
      // costs no listing.
      listing = &ownListing;
      IteratorT<IPin const> it;
      if (comp->GetIterPins(it))
        for (; it.IsValid(); ++it) {
          Index index;
          const ContainerT<IPin const> pin = it.GetContainer();
          // A pin whose Index cannot be read is left out of the listing; its connection then goes
          // through the single look-up below.
          if (pin->GetIndex(index)) ownListing.emplace_back(index, pin);
        }
    }
    auto pin =
        std::find_if(listing->begin(), listing->end(), [&](const auto& p) { return p.first == c->GetIndex(); });
    LoadPinTexts(sheet, m, c, pin != listing->end() ? pin->second : GetPinByIndex(sheet.snapshot, c->GetIndex()),
                 table, errors);
  }
  // Attached once after the last pin, so the component's chain is walked to its end a single time
  // for all the texts.
  AttachCollectedTexts(b, table);
}

void LoadNetAttributeTexts(block* b, const SheetHandles& sheet, const ContainerT<INet const>& net,
                           const NetLabelList& labels, ErrorCounter& errors, std::vector<::net*> drawings) {
  PlacementTable table;
  // With drawings given, texts can land only on those nets; an empty list makes the sink search
  // the whole block.
  NetTextSink sink(b, table, std::move(drawings));
  for (const auto& [name, data] : labels) {
    // A label without segment has no place on the net and gets no text.
    if (data.segment == -1) continue;
    HandLabel(data, name, sink, errors);
  }
  NameTable names;
  // No default position: a net attribute without display record makes no text. Nets, buses and
  // sheets have a single pass, without occurrence values.
  AttributeTextArgs args = ArgsFor(names, sink, errors, -1, -1);
  ConvertNetAttributes(sheet.view, net, ThrowingCall(net, &INet::GetAttributes), args);
  AttachCollectedTexts(b, table);
}

void LoadBusAttributeTexts(block* b, const SheetHandles& sheet, const ContainerT<IBus const>& bus,
                           ErrorCounter& errors, ::net* loaded) {
  PlacementTable table;
  // A null net must give an empty list, not a list holding null: only an empty list makes the sink
  // search the block.
  NetTextSink sink(b, table, loaded != nullptr ? std::vector<::net*>{loaded} : std::vector<::net*>{});
  LoadBusLabel(sheet.view, bus, sink, errors);
  NameTable names;
  AttributeTextArgs args = ArgsFor(names, sink, errors, -1, -1);
  ConvertBusAttributes(sheet.view, bus, ThrowingCall(bus, &IBus::GetAttributes), args);
  AttachCollectedTexts(b, table);
}

void LoadSheetAttributeTexts(block* b, const SheetHandles& sheet, const ContainerT<IGroup const>& group,
                             ErrorCounter& errors) {
  PlacementTable table;
  SheetTextSink sink(table);
  NameTable names;
  // The start (0, 0) is a real position, unlike the -1 of nets and buses, so sheet attributes
  // without display record get texts too.
  AttributeTextArgs args = ArgsFor(names, sink, errors, 0, 0);
  LoadSheetAttributes(sheet.view, group, ThrowingCall(group, &IGroup::GetAttributes), args);
  AttachCollectedTexts(b, table);
}

}  // namespace Qrl::Pellan::DataModel
