// Design-database objects as far as the settings use them today: groups and
// components with named attributes. The full database grows from here.
#pragma once

#include <cstdint>
#include <string>

#include "platform/db/pellan_index.h"
#include "platform/db/pellan_result.h"

namespace Pellan {

// Level of a component attribute (definition, instance, occurrence, ...).
enum EAttributeType : int32_t {
  eAttrType1 = 1,
  eAttrType2 = 2,
  eAttrType3 = 3,
};

class IObject {
 public:
  virtual ~IObject() = default;
  virtual Index GetIndex() const = 0;
};

// A group of the database (a sheet group among others).
class IGroup : public IObject {
 public:
  // The value of the named attribute; a failed result when there is none.
  virtual Result GetAttribute(const std::string& name, std::string& value) const = 0;
  virtual Result SetAttribute(const std::string& name, const std::string& value) = 0;
};

// A component or component definition of the database.
class IComp : public IObject {
 public:
  virtual Result GetAttribute(const std::string& name, std::string& value, EAttributeType type) const = 0;
  virtual Result SetAttribute(const std::string& name, const std::string& value, EAttributeType type) = 0;
  // The partition (library) the component belongs to; empty for a component
  // of no partition. A database without partitions answers a failed result.
  virtual Result GetPartitionName(std::string& name) const {
    name.clear();
    return Result::Failure(0, 0, "no partitions");
  }
};

}  // namespace Pellan
