// The root of the sequence workspace's objects: a property bag of named
// attributes, each holding a list of texts, plus a small id under which the
// object stands in the one object registry. The id makes every object
// addressable from scripts and from the project file as "obj" and the id.
//
// Subclasses answer some attribute names from their own fields
// (pseudo-attributes, declared in the bag with an empty value so that the
// attribute list names them) and write and read themselves to and from the
// project file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sequence {

class XmlReader;
class XmlWriter;

// One owned text, or nothing (the null state).
class TextValue {
 public:
  TextValue() = default;
  static TextValue Of(std::string_view text) {
    TextValue value;
    value.text_ = std::string(text);
    return value;
  }

  bool IsNull() const { return !text_.has_value(); }
  // The text; the empty text in the null state.
  const std::string& Text() const;
  // Null in the null state.
  const char* CStr() const { return text_ ? text_->c_str() : nullptr; }

  // A fresh copy of the text; a null text gives the empty text.
  void Assign(const char* text) { text_ = std::string(text ? text : ""); }
  // A null text changes nothing; in the null state the holder takes a copy.
  void Append(const char* text);
  void CopyFrom(const TextValue& other) { text_ = other.text_; }
  // The pieces between occurrences of `separator`, left to right. Consecutive
  // and leading separators give empty pieces; a separator at the very end
  // gives no trailing piece; an empty (or null) text gives none.
  std::vector<TextValue> Split(char separator) const;
  void Release() { text_.reset(); }

  bool operator==(const TextValue& other) const = default;

 private:
  std::optional<std::string> text_;
};

class QLObject {
 public:
  QLObject();
  virtual ~QLObject();
  QLObject(const QLObject&) = delete;
  QLObject& operator=(const QLObject&) = delete;

  // Registry id, 1 or more while the object lives.
  int32_t id() const { return id_; }
  // Classification word set by whoever creates the object (1 for a project;
  // data sources use 3, 4 and 7).
  int32_t kind = 0;

  // The value at `index` (a negative index reads value 0); null when the
  // attribute is missing or has fewer values.
  virtual TextValue Get(const char* name, int index) const;
  virtual int Count(const char* name) const;
  virtual const char* AttrName(int i) const;
  // Nothing happens for a null name or value. Creates the attribute and the
  // values up to `index` as needed (new values read as empty).
  virtual void Set(const char* name, int index, const char* value);
  // Index of the first attribute whose name matches without regard to case.
  virtual int FindAttr(const char* name) const;
  virtual int AttrCount() const;
  virtual void WriteXml(XmlWriter&) const {}
  virtual void ReadXml(XmlReader&, int /*pass*/) {}
  virtual void MergeXml(XmlReader&, int /*pass*/) {}

  // The bag's own operations, for subclasses that forward to them.
  TextValue BagGet(const char* name, int index) const;
  int BagCount(const char* name) const;
  void BagSet(const char* name, int index, const char* value);
  // All values of bag attribute i (empty when i is out of range).
  const std::vector<std::string>* BagValues(int i) const;

 protected:
  // Declares a pseudo-attribute: the bag holds it with one empty value.
  void DeclareAttribute(const char* name) { QLObject::Set(name, 0, ""); }

 private:
  friend void RegisterObject(QLObject*);
  friend void UnregisterObject(QLObject*);
  friend bool SetObjectId(QLObject*, int32_t);

  struct AttributeEntry {
    std::string name;  // as first written
    std::vector<std::string> values;
  };
  int BagFind(const char* name) const;

  int32_t id_ = 0;
  std::vector<AttributeEntry> attributes_;
};

// Case-insensitive equality of two texts (null equals nothing).
bool EqualsNoCase(const char* a, const char* b);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// ---- The object registry ------------------------------------------------------------------------

// The largest id a project file may give an object; a larger one is refused,
// so that a damaged file cannot make the registry grow without bound.
inline constexpr int32_t kMaxObjectId = 1 << 20;

// The first free slot (lowest id first), else a new slot at the end.
void RegisterObject(QLObject* object);
// Frees the object's slot; the id is handed out again.
void UnregisterObject(QLObject* object);
// Gives the object id n; whatever object held n takes the object's old id.
// Refused (false) for a null object, n below 1 or above kMaxObjectId.
bool SetObjectId(QLObject* object, int32_t n);
// The object with that id, or null.
QLObject* FindObjectById(int32_t n);
int32_t RegistryCapacity();
int32_t RegistryUsed();
// Empties the registry; only for tests, when no object lives.
void ResetObjectRegistryForTests();

// "obj" and the object's id; null for a null object.
TextValue FormatObjectHandle(const QLObject* object);
// The object named by "obj" (exactly, lower case) and a decimal id, or null.
QLObject* ParseObjectHandle(const char* text);

}  // namespace sequence
