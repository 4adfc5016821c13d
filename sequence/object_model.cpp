#include "sequence/object_model.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace sequence {

namespace {

// Slot id - 1 holds the object with that id, or null. Slots from `used` up
// to the end are always null.
struct ObjectRegistryState {
  // Every slot below this index holds an object: the search for a free
  // slot starts here, so that registering many objects stays linear.
  int32_t firstFree = 0;
  std::vector<QLObject*> slots;
  int32_t used = 0;
};

// Never destroyed: an object that outlives it (a project still loaded when
// the program's statics are torn down) unregisters from it at its end.
ObjectRegistryState& Registry() {
  static ObjectRegistryState* state = new ObjectRegistryState;
  return *state;
}

char UpperChar(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

}  // namespace

// ---- TextValue -----------------------------------------------------------------------------------

const std::string& TextValue::Text() const {
  static const std::string empty;
  return text_ ? *text_ : empty;
}

void TextValue::Append(const char* text) {
  if (text == nullptr) return;
  if (!text_) text_ = std::string(text);
  else *text_ += text;
}

std::vector<TextValue> TextValue::Split(char separator) const {
  std::vector<TextValue> pieces;
  if (!text_ || text_->empty()) return pieces;
  const std::string& text = *text_;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    pieces.push_back(TextValue::Of(std::string_view(text).substr(start, end - start)));
    start = end + 1;
  }
  return pieces;
}

// ---- Text comparison -----------------------------------------------------------------------------

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

bool EqualsNoCase(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  return EqualsNoCase(std::string_view(a), std::string_view(b));
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// ---- QLObject ------------------------------------------------------------------------------------

QLObject::QLObject() { RegisterObject(this); }

QLObject::~QLObject() { UnregisterObject(this); }

int QLObject::BagFind(const char* name) const {
  if (name == nullptr) return -1;
  for (size_t i = 0; i < attributes_.size(); ++i)
    if (EqualsNoCase(attributes_[i].name.c_str(), name)) return static_cast<int>(i);
  return -1;
}

int QLObject::FindAttr(const char* name) const { return BagFind(name); }

int QLObject::AttrCount() const { return static_cast<int>(attributes_.size()); }

const char* QLObject::AttrName(int i) const {
  if (i < 0 || i >= AttrCount()) return nullptr;
  return attributes_[static_cast<size_t>(i)].name.c_str();
}

const std::vector<std::string>* QLObject::BagValues(int i) const {
  if (i < 0 || i >= AttrCount()) return nullptr;
  return &attributes_[static_cast<size_t>(i)].values;
}

// The bag's operations look names up in the bag itself: the subclasses that
// map attribute indexes through their own FindAttr forward Get, Count and Set
// as well.
int QLObject::BagCount(const char* name) const {
  int i = BagFind(name);
  if (i < 0) return 0;
  return static_cast<int>(attributes_[static_cast<size_t>(i)].values.size());
}

TextValue QLObject::BagGet(const char* name, int index) const {
  int i = BagFind(name);
  if (i < 0) return {};
  const std::vector<std::string>& values = attributes_[static_cast<size_t>(i)].values;
  if (index < 0) index = 0;
  if (static_cast<size_t>(index) >= values.size()) return {};
  return TextValue::Of(values[static_cast<size_t>(index)]);
}

void QLObject::BagSet(const char* name, int index, const char* value) {
  if (name == nullptr || value == nullptr) return;
  int i = BagFind(name);
  if (i < 0) {
    attributes_.push_back({name, {std::string()}});
    i = static_cast<int>(attributes_.size()) - 1;
  }
  std::vector<std::string>& values = attributes_[static_cast<size_t>(i)].values;
  if (index < 0) index = 0;
  if (static_cast<size_t>(index) >= values.size()) values.resize(static_cast<size_t>(index) + 1);
  values[static_cast<size_t>(index)] = value;
}

int QLObject::Count(const char* name) const { return BagCount(name); }

TextValue QLObject::Get(const char* name, int index) const { return BagGet(name, index); }

void QLObject::Set(const char* name, int index, const char* value) { BagSet(name, index, value); }

// ---- Registry ------------------------------------------------------------------------------------

void RegisterObject(QLObject* object) {
  if (object == nullptr) return;
  ObjectRegistryState& r = Registry();
  for (int32_t i = r.firstFree; i < r.used; ++i) {
    if (r.slots[static_cast<size_t>(i)] == nullptr) {
      r.slots[static_cast<size_t>(i)] = object;
      object->id_ = i + 1;
      r.firstFree = i + 1;
      return;
    }
  }
  if (static_cast<size_t>(r.used) == r.slots.size()) r.slots.resize(r.slots.empty() ? 32 : r.slots.size() * 2, nullptr);
  r.slots[static_cast<size_t>(r.used)] = object;
  r.used += 1;
  r.firstFree = r.used;
  object->id_ = r.used;
}

void UnregisterObject(QLObject* object) {
  if (object == nullptr) return;
  ObjectRegistryState& r = Registry();
  int32_t slot = object->id_ - 1;
  if (slot >= 0 && slot < r.used && r.slots[static_cast<size_t>(slot)] == object) {
    r.slots[static_cast<size_t>(slot)] = nullptr;
    r.firstFree = std::min(r.firstFree, slot);
  }
}

bool SetObjectId(QLObject* object, int32_t n) {
  if (object == nullptr || n < 1 || n > kMaxObjectId) return false;
  ObjectRegistryState& r = Registry();
  if (r.slots.size() < static_cast<size_t>(n)) {
    size_t capacity = r.slots.empty() ? 8 : r.slots.size();
    while (capacity < static_cast<size_t>(n)) capacity *= 2;
    r.slots.resize(capacity, nullptr);
  }
  if (r.used < n) r.used = n;
  int32_t oldId = object->id_;
  if (oldId == n) return true;
  QLObject* holder = r.slots[static_cast<size_t>(n - 1)];
  if (oldId >= 1 && oldId <= r.used && r.slots[static_cast<size_t>(oldId - 1)] == object) {
    r.slots[static_cast<size_t>(oldId - 1)] = holder;
    if (holder != nullptr) holder->id_ = oldId;
    else r.firstFree = std::min(r.firstFree, oldId - 1);
  } else if (holder != nullptr) {
    // The object stood nowhere: the holder moves to a free slot of its own.
    r.slots[static_cast<size_t>(n - 1)] = nullptr;
    r.firstFree = std::min(r.firstFree, n - 1);
    RegisterObject(holder);
  }
  r.slots[static_cast<size_t>(n - 1)] = object;
  object->id_ = n;
  return true;
}

QLObject* FindObjectById(int32_t n) {
  ObjectRegistryState& r = Registry();
  if (n < 1 || n > r.used) return nullptr;
  return r.slots[static_cast<size_t>(n - 1)];
}

int32_t RegistryCapacity() { return static_cast<int32_t>(Registry().slots.size()); }

int32_t RegistryUsed() { return Registry().used; }

void ResetObjectRegistryForTests() { Registry() = ObjectRegistryState(); }

// ---- Handles -------------------------------------------------------------------------------------

TextValue FormatObjectHandle(const QLObject* object) {
  if (object == nullptr) return {};
  return TextValue::Of("obj" + std::to_string(object->id()));
}

QLObject* ParseObjectHandle(const char* text) {
  if (text == nullptr || std::strncmp(text, "obj", 3) != 0) return nullptr;
  long id = std::strtol(text + 3, nullptr, 10);
  if (id < 1 || id > kMaxObjectId) return nullptr;
  return FindObjectById(static_cast<int32_t>(id));
}

}  // namespace sequence
