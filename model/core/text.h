// Free texts (2), attributes (6) and labels (8): position, size, style, the
// owner's chain link and the text value, which holds an attribute's name and
// its two values (the object's own and the occurrence value).
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "model/core/object.h"
#include "platform/utils/property_type.h"

class net_comp_or_pin;
class segment;
class pin;
struct HatString;

class LINTARA_API text : public object {
 public:
  // Which of the two values: the object's own or the occurrence value.
  enum attributeType_e : int32_t { attOwn = 0, attOccurrence = 1 };

  // One alternative value of an attribute.
  class LINTARA_API attValue {
   public:
    attValue() = default;
    attValue(std::string value, bool defined) : value_(std::move(value)), defined_(defined) {}
    const std::string& GetValue() const noexcept { return value_; }
    void SetValue(std::string value) { value_ = std::move(value); }
    bool IsDefined() const noexcept { return defined_; }
    void SetDefined(bool defined) noexcept { defined_ = defined; }
    bool operator==(const attValue& other) const = default;

   private:
    std::string value_;
    bool defined_ = false;
  };

  // The text proper: the string (an attribute's name, else the whole text),
  // the property type of the name and the two values. The occurrence value
  // is held apart, made when first written: most texts never get one.
  class LINTARA_API textValue {
   public:
    // Empty string, property type 0, empty values; the own value defined.
    textValue();
    textValue(const textValue& other);
    textValue& operator=(const textValue& other);
    textValue(textValue&&) noexcept = default;
    textValue& operator=(textValue&&) noexcept = default;

    const std::string& GetString() const noexcept { return string_; }
    // The string only.
    void SetText(const char* s) { string_ = s != nullptr ? s : ""; }
    // String and property type as given.
    void SetStringTyped(const char* s, Qrl::DataModel::PropertyType type);
    // The string mangled for its property type, and back.
    std::string GetStringMangled() const;
    void SetStringMangled(const char* mangled);
    Qrl::DataModel::PropertyType GetPropType() const noexcept { return propType_; }
    void SetPropType(Qrl::DataModel::PropertyType type) noexcept { propType_ = type; }
    // ASCII a-z become A-Z in the string; the values are not touched.
    void MakeUpperCase();

    attValue& Value(attributeType_e which);
    // The value becomes empty and undefined.
    void Reset(attributeType_e which);
    const attValue& Value(attributeType_e which) const noexcept;

    bool operator==(const textValue& other) const;

   private:
    std::string string_;
    // The property type sits in the tail of the own value (after its flag),
    // which keeps a text at 200 bytes.
    [[no_unique_address]] attValue own_;
    Qrl::DataModel::PropertyType propType_;
    std::unique_ptr<attValue> occurrence_;  // null: empty and undefined
  };

  // Style word: bits 0-2 orientation, 3-6 origin, 7 inverted display, 8-9
  // scope, 10-11 visibility, 12-14 host flags, 15 transient (reset by copies).
  static constexpr uint16_t kTransientBit = 1u << 15;
  static constexpr uint16_t kComparedStyle = 0x7FFFu;

  // ---- Construction ----
  // Size, origin and scope from the settings; visibility 1, flag 12 set.
  explicit text(int8_t type);
  // Every field, owner and next included.
  text(const text& other);
  text& operator=(const text& other);
  // Leaves its owner's chain (and, as every object, its block lists).
  ~text() override;

  // ---- Virtual operations ----
  object* CloneObject() const override;
  std::unique_ptr<IRelations> GetRelations() override;
  void RegenerateIndices(IIndexGenerator& generator) override;
  bool IsInsideBlockExtractArea() const override { return false; }
  // Out of the owner's chain (the block list is not touched); owner and
  // sub-object become null.
  void ClearRelations() override;
  void ClearTextRelations() { ClearRelations(); }

  // ---- Position, size and style ----
  int32_t GetX() const noexcept { return x_; }
  int32_t GetY() const noexcept { return y_; }
  void SetPosition(int32_t x, int32_t y) noexcept {
    x_ = x;
    y_ = y;
  }
  int32_t GetSize() const noexcept { return size_; }
  void SetSize(int32_t size) noexcept { size_ = size; }
  uint16_t GetStyle() const noexcept { return style_; }
  void SetStyle(uint16_t style) noexcept {
    TouchNaming();
    style_ = style;
  }
  int GetOrientation() const noexcept { return StyleField(0, 3); }
  void SetOrientation(int v) noexcept { SetStyleField(0, 3, v); }
  int GetOrigin() const noexcept { return StyleField(3, 4); }
  void SetOrigin(int v) noexcept { SetStyleField(3, 4, v); }
  bool IsInvertedDisplay() const noexcept { return StyleField(7, 1) != 0; }
  void SetInvertedDisplay(bool on) noexcept { SetStyleField(7, 1, on ? 1 : 0); }
  int GetScope() const noexcept { return StyleField(8, 2); }
  void SetScope(int v) noexcept { SetStyleField(8, 2, v); }
  int GetVisibility() const noexcept { return StyleField(10, 2); }
  void SetVisibility(int v) noexcept { SetStyleField(10, 2, v); }
  // Style bits 12-15 one by one.
  bool GetStyleFlag(int bit) const noexcept { return bit >= 12 && bit <= 15 && StyleField(bit, 1) != 0; }
  void SetStyleFlag(int bit, bool on) noexcept {
    if (bit >= 12 && bit <= 15) SetStyleField(bit, 1, on ? 1 : 0);
  }
  int8_t GetSignedByte() const noexcept { return signedByte_; }
  void SetSignedByte(int8_t v) noexcept { signedByte_ = v; }

  // ---- Owner, sub-object and chain link ----
  net_comp_or_pin* GetOwner() const noexcept { return owner_; }
  void SetOwner(net_comp_or_pin* owner) noexcept {
    TouchNaming();
    owner_ = owner;
  }
  // A net label's segment or a component attribute's symbol pin.
  void* GetSubObject() const noexcept { return subObject_; }
  void SetSubObject(void* sub) noexcept { subObject_ = sub; }
  segment* GetSegment() const noexcept { return static_cast<segment*>(subObject_); }
  pin* GetPin() const noexcept { return static_cast<pin*>(subObject_); }
  text* GetNext() const noexcept { return next_; }
  void SetNext(text* next) noexcept {
    TouchNaming();
    next_ = next;
  }
  text*& GetNextRef() noexcept {
    TouchNaming();  // the chain may be relinked through it
    return next_;
  }
  HatString* GetOccurrenceItems() const noexcept { return items_; }
  void SetOccurrenceItems(HatString* items) noexcept { items_ = items; }
  Id GetTextId() const noexcept { return textId_; }
  void SetTextId(Id id) noexcept { textId_ = id; }

  // ---- Text value ----
  const textValue& GetTextValue() const noexcept { return value_; }
  // A value that may be written through counts as changed.
  textValue& GetTextValue() noexcept {
    TouchNaming();
    return value_;
  }
  void SetTextValue(const textValue& value) {
    TouchNaming();
    value_ = value;
  }
  void CopyTextValue(const text& other) {
    TouchNaming();
    value_ = other.value_;
  }
  const std::string& GetString() const noexcept { return value_.GetString(); }
  // String and property type from unmangling the name (null: empty).
  void SetString(const char* name);
  void SetString(const char* s, Qrl::DataModel::PropertyType type) {
    TouchNaming();
    value_.SetStringTyped(s, type);
  }
  Qrl::DataModel::PropertyType GetPropType() const noexcept { return value_.GetPropType(); }
  void SetPropType(Qrl::DataModel::PropertyType type) noexcept {
    TouchNaming();
    value_.SetPropType(type);
  }
  void MakeUpperCase() {
    TouchNaming();
    value_.MakeUpperCase();
  }

  // ---- Values ----
  // The occurrence value when defined, else the own value.
  const std::string& GetAttValue() const noexcept;
  const std::string& GetAttValue(attributeType_e which) const noexcept { return value_.Value(which).GetValue(); }
  bool IsAttDefined(attributeType_e which) const noexcept { return value_.Value(which).IsDefined(); }
  void SetAttValue(attributeType_e which, const char* v);
  void ResetAttValue(attributeType_e which);
  // The occurrence value when defined, else the own value (then defined).
  void SetCurrentAttValue(const char* v);
  void ClearOATValue() { ResetAttValue(attOccurrence); }
  // Parses NAME=VALUE into the name and value `which`.
  void SetValue(attributeType_e which, const char* p);
  // Attributes: SetValue(attOwn, p); other texts: the string becomes p.
  void SetValue(const char* p);
  // Attributes: NAME=value (empty for an undefined occurrence value); other
  // texts: the string.
  std::string GetCombinedText(attributeType_e which) const;
  // With the occurrence value when defined, else the own value.
  std::string GetCombinedText() const;

  // ---- Queries ----
  // An attribute named "#" or "Pin Number".
  bool IsPinNumber() const;
  // The shown string (an attribute's current value, else the string) begins
  // with "~".
  bool IsTextInverted() const;
  // The string without its first character, in a buffer replaced at every call.
  static const std::string& GetInvertedDisplayValue(const std::string& s);
  // Visibility 0, or 3 when the project's property definition of the name
  // says visible by default.
  void SetDefaultVisibility();
  void SetPositionFromParent() {}
  // Texts of the list owned by a net or wire get the segment as sub-object.
  static void UpdateTextsSubObjects(std::list<text*>& texts, segment* s);

  // ---- Copying and comparison ----
  // object::CopyState; detached from its owner; position, size, style (bit 15
  // cleared), signed byte, text id and value from the source; no items.
  void CopyState(const text& other);
  bool operator==(const text& other) const;

 private:
  int StyleField(int shift, int bits) const noexcept { return (style_ >> shift) & ((1 << bits) - 1); }
  void SetStyleField(int shift, int bits, int v) noexcept {
    TouchNaming();
    const uint16_t mask = static_cast<uint16_t>(((1 << bits) - 1) << shift);
    style_ = static_cast<uint16_t>((style_ & ~mask) | ((v << shift) & mask));
  }

  // Narrow fields first: they fill the end of the object part.
  uint16_t style_ = 0;
  int32_t x_ = 0, y_ = 0;
  int32_t size_ = 0;
  Id textId_ = 0;
  int8_t signedByte_ = -1;
  net_comp_or_pin* owner_ = nullptr;
  void* subObject_ = nullptr;
  text* next_ = nullptr;
  HatString* items_ = nullptr;
  textValue value_;
};
