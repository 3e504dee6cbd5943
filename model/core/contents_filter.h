// The host's contents filter ("IContentsFilter"): what a sheet load asks of it
// about the components and graphical nets of one hierarchy path. Optional: a
// load without a registered filter shows everything.
#pragma once

#include <string>

#include "platform/db/pellan_snapshot.h"
#include "platform/registry/interface_manager.h"
#include "runtime/export.h"

namespace Qrl {

inline constexpr const char kIContentsFilter[] = "IContentsFilter";

class LINTARA_API IContentsFilter : public IInterface {
 public:
  ~IContentsFilter() override;
  // True: the component (its Index in the path) is not loaded; `filtered`
  // comes in true.
  virtual bool IsComponentFiltered(const ::Pellan::Index& component, const ::Pellan::ContainerT<::Pellan::IBlockViewQrl const>& view,
                                   const ::Pellan::IUIDManager& uid, const ::Pellan::ContainerT<::Pellan::IPath const>& path,
                                   bool& filtered) = 0;
  // True: `color` is the component's colour.
  virtual bool GetComponentColor(const ::Pellan::Index& component, int& color) = 0;
  // True: `value` replaces the attribute's value.
  virtual bool GetAttributeValue(const ::Pellan::Index& component, const std::string& name, std::string& value) = 0;
  virtual bool IsComponentMarked(const ::Pellan::Index& component) = 0;
  // True with an empty segment list afterwards: the graphical net is not
  // loaded; the record may be changed.
  virtual bool FilterNetData(::Pellan::NetDataQrl& data, const ::Pellan::IUIDManager& uid,
                             const ::Pellan::ContainerT<::Pellan::IPath const>& path) = 0;
  // Marked and crossed: the component is shown crossed.
  virtual bool IsComponentCrossed(const ::Pellan::Index& component) = 0;
  // True: `color` is the component's markup colour.
  virtual bool GetMarkupColor(const ::Pellan::Index& component, int& color) = 0;
};

}  // namespace Qrl
