// Object references and label display texts.
#include "model/core/object_reference.h"

#include "model/core/block.h"
#include "model/core/text.h"
#include "model/nets/component.h"

std::string ObjectReference(const object* o, const block* b) {
  if (b == nullptr && o != nullptr) {
    if (auto* ncp = dynamic_cast<const net_comp_or_pin*>(o)) b = ncp->GetBlock();
  }
  std::string ref = "$";
  if (b != nullptr) ref += std::to_string(b->GetSheetId());
  if (o == nullptr) return ref;
  char letter = '\0';
  switch (o->GetType()) {
    case OBJ_NET:
      letter = 'N';
      break;
    case OBJ_COMPONENT: {
      auto* c = dynamic_cast<const component*>(o);
      letter = c != nullptr && c->GetCablingObjType() == 1 ? 'S' : 'I';  // 1: a splice
      break;
    }
    case OBJ_PIN:
      letter = 'P';
      break;
    case OBJ_WIRE:
      letter = 'W';
      break;
    default:
      return ref;
  }
  ref += letter;
  ref += std::to_string(o->GetId().Value());
  return ref;
}

const char* q_object_reference(const object* o, const block* b) {
  // One string serves all callers, so two results used in the same expression both show the later
  // reference; copy the first before asking again.
  static std::string* buffer = new std::string();  // deliberately leaked
  *buffer = ObjectReference(o, b);
  return buffer->c_str();
}

std::string LabelDisplayString(const text* label) {
  if (label == nullptr) return std::string();
  const std::string& s = label->GetString();
  if (!label->IsInvertedDisplay()) return s;
  std::string shown;
  size_t start = 0;
  while (true) {
    // The mark is written before each search for a comma, so empty elements get one too: "A,B"
    // gives "~A,~B", "A," gives "~A,~" and an empty string gives "~".
    shown += '~';
    size_t comma = s.find(',', start);
    if (comma == std::string::npos) {
      shown.append(s, start, std::string::npos);
      break;
    }
    shown.append(s, start, comma - start + 1);
    start = comma + 1;
  }
  return shown;
}
