// State of a check run shared by the checker's modules, and the passes that
// the run calls in order. Nothing here is exported.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/core/cell.h"
#include "model/core/objects_by_type.h"
#include "sheetfiles/checker/checker.h"
#include "sheetfiles/checker/working_names.h"

class ObjectList;
class net;
class pin;
class text;

namespace Qrl::Checker {

// Block flag bits the checker owns.
inline constexpr uint32_t kVisitMark = 0x100;
inline constexpr uint32_t kPldFlag = 0x200;
// Pin flag bits.
inline constexpr uint32_t kPinPassThrough = 0x2;
inline constexpr uint32_t kPinSingleWidth = 0x4;
inline constexpr uint32_t kPinRipped = 0x8;
inline constexpr uint32_t kPinBit = 0x10;
// Joint flag bits.
inline constexpr uint32_t kJointPassThrough = 0x1000;
inline constexpr uint32_t kJointRipped = 0x2000;
inline constexpr uint32_t kJointBit = 0x4000;

// What a run keeps on a symbol block.
struct SymbolFields {
  std::string powerName;
  bool hasPowerName = false;
  char* pinOrderText = nullptr;  // qStringFree
  cell* pinOrderList = nullptr;  // names freed with the list
};

struct RunState {
  std::unique_ptr<IWirelistOut> wirelist;
  bool aborted = false;
  bool written = false;  // the wirelist was completed and put in place
  // Why the wirelist could not be opened or written, as the system (or the
  // storage manager) said it: the reason in messages 5266 and 5208.
  std::string failure;
  bool passthroughFound = false;
  block* runBlock = nullptr;
  double version = 5.4;
  WorkingNames names;
  std::unordered_map<const object*, std::string> powerNames;
  std::unordered_map<const block*, SymbolFields> symbols;
  // The objects of blocks' lists by type, as last gathered (see ObjectsOfType).
  std::unordered_map<const ObjectList*, ObjectsByType> listed;
};

RunState& Run();
SymbolFields& Symbol(const block* b);
// The symbol's fields when it has any, else null.
SymbolFields* FindSymbol(const block* b);
void SetWorkingName(const object* o, const std::string& name);
// The objects of the type in the block's list, in list order; with
// netsWithWires the nets come with the wires. A copy, so that the caller may
// change the list while going through it. The rules ask for the same type
// many times: a list is walked again only after it changed.
std::vector<object*> ObjectsOfType(const block* b, int type, bool netsWithWires = false);
// The same without the copy, valid until the list changes or objects are
// asked for again: for a loop that does neither.
const std::vector<object*>& ObjectsOfTypeInPlace(const block* b, int type, bool netsWithWires = false);
void ClearWorkingName(const object* o);
// Room for that many more working names.
void ReserveWorkingNames(size_t more);

// The pins of a symbol in list order.
std::vector<pin*> PinsOf(block* symbol);
// Sets or clears a pin flag, leaving the pin untouched when it already is so.
void SetPinFlag(pin* p, uint32_t flag, bool on);
// A pin's coordinates in the current unit, for messages.
double PinX(const pin* p);
double PinY(const pin* p);
// The block's name as q_libcomp_name / q_libcompext_name give it.
std::string LibCompName(const block* b);
// A symbol made at run time for rippers to draw with: its one pin is the
// ripper's own, unnamed, and it stands for no part of the design.
bool IsGeneratedSymbol(const block* symbol);
std::string LibCompExtName(const block* b);

// The setup pass (mode 1) and the cleanup pass (mode 0) of a run over the
// block and the sheet's own symbol (null for none).
void SetupPass(block* b, block* sheetSymbol, int mode);

// ---- Name pass (checker_names.cpp) ----
// Mode 1 gives the objects of a pass their working names, mode 0 frees them.
void NameNetsAndComponents(block* b, int mode);
void NamePinsOfSymbol(block* owner, block* symbol, int mode);
// The net's labels compared with the name N (5227).
void CheckNetLabels(net* n, const std::string& name);
// A pin's name from its first label, resolved; nullopt without a label.
std::optional<std::string> PinLabelName(pin* p);

// ---- Pin order (pin_order.cpp) ----
// Single-width flags and pin order of one symbol (mode 1), or their removal
// (mode 0).
void SingleWidthFlags(block* symbol, int mode);
void PinOrderStep(block* symbol, int mode);
// The order that the pin labels of the symbol give, as a text of names.
std::string PinOrderFromLabels(block* symbol);

// ---- Pass-through and ripper pins (pass_through.cpp) ----
void MarkRipperPins(block* b, block* symbol, int user);
void SetRipperJoints(object* o, int* user, block* b, int unused);
void CheckPassThroughAttributes(block* b, block* symbol, int user);

// ---- Rules (checker_rules.cpp) ----
// The long-text test of a block (with reporting when asked): 1 when it
// holds a text longer than the limit.
int LongStrings(block* b, bool report);
// Power net names (mode 1 sets, 0 frees) of the symbols and components.
void PowerNames(block* b, int mode);
// PLD flags and the PLD attribute rule (mode 1), their removal (mode 0).
void PldFlags(block* b, int mode);
// Component, duplicate-name and label rules over the block's objects.
void ObjectRules(block* b);
// Symbol rules (the overlapping bus pins among them, pin_order.cpp).
void SymbolRules(block* b);
void OverlappingBusPins(block* owner, block* symbol, int user);
// The alias rule over the sheet's own symbol.
void AliasRule(block* b, block* sheetSymbol);

}  // namespace Qrl::Checker
