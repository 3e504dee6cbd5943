// Small database routines of the component converter and the store: copying
// per-occurrence (level 3) attributes between components, pins and hierarchy
// paths, the internal ids of sheet groups, and database names of texts. None
// keeps state.
#pragma once

#include <string>

#include "platform/db/pellan_access.h"
#include "platform/utils/property_type.h"

class text;

namespace Qrl::Pellan {

// ---- Per-occurrence attributes (never throw, report nothing) ----
// The source's level-3 attributes are written onto the destination, locked
// for the copy; a destination that cannot be locked keeps its attributes.
void CopyPinAttributes(const ::Pellan::ContainerT<::Pellan::IPin const>& destination,
                       const ::Pellan::ContainerT<::Pellan::IPin const>& source);
void CopyCompAttributes(const ::Pellan::ContainerT<::Pellan::IComp const>& destination,
                        const ::Pellan::ContainerT<::Pellan::IComp const>& source);
// Every component of the source path onto the first destination component of
// the same label (ignoring case), and its pins onto the destination's pins of
// the same name (ignoring case) and types, matched in one forward walk.
void CopyPathAttributes(const ::Pellan::ContainerT<::Pellan::IPath const>& destination,
                        const ::Pellan::ContainerT<::Pellan::IPath const>& source);

// ---- Sheet group ids ("$$Internal_ID") ----
// A text of the digits 0 to 9 only, within the int range: true with its
// value. Otherwise false with -1.
bool ParseNonNegativeInt(int& number, const std::string& text);
// Sets the attribute of that name and type in the group's list: nothing is
// written when one already holds the value; entries of the name and type get
// the value, and one is appended only when there was none.
bool SetGroupAttribute(const ::Pellan::MutableContainerT<::Pellan::IGroup>& group, const std::string& name,
                       const std::string& value, ::Pellan::EAttributeType type);
// Whether every sheet group of every block has an id (then message 1095 is
// reported too). Only group lookups throw.
bool CheckSheetGroupIds(const ::Pellan::MutableContainerT<::Pellan::ISnapshot>& snapshot);
// Gives every sheet group without an id the smallest number not used in its
// block; true when every assignment was written. Only group lookups throw.
bool AssignSheetGroupIds(const ::Pellan::MutableContainerT<::Pellan::ISnapshot>& snapshot);

// ---- Names ----
// The database name of an attribute name of that property type.
std::string MangleName(const std::string& name, Qrl::DataModel::PropertyType type);
// The database name of an attribute text: its name, mangled for its type.
std::string GetTextValue(const text& t);

}  // namespace Qrl::Pellan
