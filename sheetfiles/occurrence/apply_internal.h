// Pieces the applier, the collector and the programming interface share:
// keys of the occurrence tables, references and names of objects.
#pragma once

#include <cstdint>
#include <string>

class block;
class component;
class net;
class object;
class pin;
class segment;

namespace Qrl::SheetFiles::Occurrence {

// A table key read as "%c %s %s": the letter, the object element (the last
// element of the instance part; for pins the component), the pin name (pins
// only) and the attribute name.
struct Key {
  char letter = 0;
  std::string object;
  std::string pin;
  std::string name;
};
Key ParseKey(const char* key);

bool IsNetObject(const object* o);
bool IsComponent(const object* o);
// q_object_reference of the object on the block, as a string.
std::string Reference(const object* o, const block* b);
// The net's name at the segment, hierarchy removed.
std::string NetNameAt(net* n, segment* s);
// The shown string of the pin's label, else its reference in the symbol.
std::string PinName(const pin* p, const component* c);
// The element number the component's selected array element stands for (0
// when none is selected), and clearing the selection.
int32_t ArrayElement(const component* c);
void ClearArrayElement(component* c);

}  // namespace Qrl::SheetFiles::Occurrence
