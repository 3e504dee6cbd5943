// New pin-number attributes of components, placed at the pin's connection
// point and turned to read away from the component's body.
#include <string>

#include "geometry/xform.h"
#include "model/core/block.h"
#include "model/core/block_flat.h"
#include "model/core/host_interfaces.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/component_attributes.h"
#include "model/nets/component_place.h"
#include "model/nets/pin.h"
#include "model/texts/labels.h"
#include "platform/utils/attribute_names.h"
#include "runtime/kzstr.h"
#include "settings/app_configuration_utils.h"
#include "settings/resolutions.h"

namespace {

// 3 unless the project defines the pin-number property as hidden by default.
int PinNumberVisibility() {
  Qrl::InterfacePtr<Qrl::IProjectData> project(Qrl::kIProjectData);
  if (!project) return 3;
  Qrl::PropertyDefinitionTable* table = project->GetPropertyDefinitions();
  if (table == nullptr) return 3;
  const Qrl::PropertyDefinition* definition = table->Find(NQrlUtils::NAttributeNames::pinNumber);
  if (definition == nullptr) return 3;
  // The flag is read before the definition goes back to the table, since it must not be used after
  // Release.
  const int visibility = definition->IsVisibleByDefault() ? 3 : 0;
  table->Release(definition);
  return visibility;
}

}  // namespace

// This function owns the value from the call on, so each early return frees it as well; callers
// must not touch it afterwards, even when they get null.
text* qjCreateNewPinNumber(component* c, pin* p, char* value) {
  if (p == nullptr || c == nullptr) {
    qStringFree(value);
    return nullptr;
  }
  block* owner = c->GetBlock();
  const int32_t id = owner != nullptr ? owner->GetLastAttrId().Value() : 0;
  text* t = q_alloc_attribute(id);
  if (t == nullptr) {
    qStringFree(value);
    return nullptr;
  }
  auto& utils = Qrl::iAppConfigurationUtils::Instance();
  Qrl::object_info info;
  if (utils.GetObjectData("ATTRIBUTE", info)) {
    t->SetColor(static_cast<unsigned long>(static_cast<uint32_t>(info.color)));
    // Only the low byte of the flags is replaced by the configured style; the higher bits keep
    // what the allocation set.
    t->SetFlags((t->GetFlags() & ~0xFFu) | info.StyleByte());
  }
  t->SetSize(static_cast<int32_t>(Qrl::Metrics::Resolutions::Cfg2Env(utils.GetIntValue("TEXTSIZE_HR"))));

  // Orientations are quarter turns from 0 to 3. For an upper pin, adding 3 turns one step back
  // without going negative: orientation 0 gives 3, and 2 gives 1. Left and right pins keep the
  // component's orientation and differ only in the text origin.
  const int o = c->GetOrientation();
  switch (p->GetSide()) {
    case pin::SIDE_UP:
      t->SetOrientation((o + 3) % 4);
      t->SetOrigin(9);
      break;
    case pin::SIDE_DOWN:
      t->SetOrientation((o + 1) % 4);
      t->SetOrigin(3);
      break;
    case pin::SIDE_LEFT:
      t->SetOrientation(o);
      t->SetOrigin(3);
      break;
    default:
      t->SetOrientation(o);
      t->SetOrigin(9);
      break;
  }
  t->SetStyleFlag(12, true);

  t->GetTextValue().SetStringMangled(NQrlUtils::NAttributeNames::pinNumber);
  t->SetAttValue(text::attOwn, value != nullptr ? value : "");
  qStringFree(value);
  t->SetVisibility(PinNumberVisibility());

  // The pin's point is in symbol coordinates; t_point converts it in place under the component's
  // transform. The pop must follow at once so that later calls do not run under that transform.
  int32_t x = p->GetX1(), y = p->GetY1();
  q_push_comp_tr(c);
  t_point(&x, &y);
  q_pop_comp_tr(c);
  t->SetPosition(x, y);
  // The text is scaled only when the component is, with its placed position passed along as the
  // reference point.
  if (c->GetScale() != 1.0f) q_xform_text(t, 0, c->GetScale(), x, y);

  q_add_object(t);
  q_associate(t, c, p);
  return t;
}
