/*
 * Serves numbered texts through three functions looked up by name in a loaded shared module. One
 * process-wide state holds the module and its function pointers; SetMessageModule fills or clears
 * them, and OpenStringLibrary adds ownership of a module it loads itself. Until a module is bound,
 * lookups give empty text and enumeration visits nothing.
 */
#include "core/string_library.h"

#include <memory>

#include "platform/module/shared_module.h"

namespace core {

namespace {

using LoadStringFn = int (*)(uint32_t, char*, int);
using CountFn = int (*)();
using NumberAtFn = uint32_t (*)(int);

struct StringLibraryData {
  // Empty when the module in use belongs to the caller.
  std::unique_ptr<platform::SharedModule> owned;
  const platform::SharedModule* module = nullptr;  // MessageModuleHandle
  LoadStringFn load = nullptr;
  CountFn count = nullptr;
  NumberAtFn numberAt = nullptr;
};

StringLibraryData& StringLibraryState() {
  static StringLibraryData state;
  return state;
}

}  // namespace

bool SetMessageModule(const platform::SharedModule* module) {
  StringLibraryData& s = StringLibraryState();
  // A module that is not loaded detaches the current source just as null does, but returns false.
  if (module == nullptr || !module->IsLoaded()) {
    s.module = nullptr;
    s.load = nullptr;
    s.count = nullptr;
    s.numberAt = nullptr;
    return module == nullptr;
  }
  try {
    // All three are bound before any is stored, so a missing one leaves the previous source whole.
    LoadStringFn load = module->Bind<LoadStringFn>("LexoryLoadString");
    CountFn count = module->Bind<CountFn>("LexoryStringCount");
    NumberAtFn numberAt = module->Bind<NumberAtFn>("LexoryStringNumberAt");
    s.module = module;
    s.load = load;
    s.count = count;
    s.numberAt = numberAt;
    return true;
  } catch (const platform::ModuleError&) {
    return false;
  }
}

bool OpenStringLibrary(const std::string& path, std::string* error) {
  try {
    auto module = std::make_unique<platform::SharedModule>(platform::SharedModule::Load(path));
    // Check the functions before replacing anything.
    module->Symbol("LexoryLoadString");
    module->Symbol("LexoryStringCount");
    module->Symbol("LexoryStringNumberAt");
    StringLibraryData& s = StringLibraryState();
    SetMessageModule(module.get());
    // The move keeps the module's address, so the pointer just set stays valid; the previously
    // owned library is released only now, when nothing refers to it.
    s.owned = std::move(module);
    return true;
  } catch (const platform::ModuleError& e) {
    if (error) *error = e.what();
    return false;
  }
}

void CloseStringLibrary() {
  StringLibraryData& s = StringLibraryState();
  // A source set by the caller stays in use.
  if (s.owned && s.module == s.owned.get()) SetMessageModule(nullptr);
  s.owned.reset();
}

bool IsStringLibraryLoaded() { return StringLibraryState().load != nullptr; }

int LoadNumberedString(uint32_t number, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  const StringLibraryData& s = StringLibraryState();
  if (s.load == nullptr) {
    buffer[0] = '\0';
    return 0;
  }
  return s.load(number, buffer, size);
}

std::string LoadNumberedString(uint32_t number) {
  std::string text(256, '\0');
  for (;;) {
    int n = LoadNumberedString(number, text.data(), static_cast<int>(text.size()));
    // A text that fills the buffer may have been cut: 254 characters in 256 are accepted, 255
    // cause another read with 1024.
    if (n < static_cast<int>(text.size()) - 1) {
      text.resize(static_cast<size_t>(n));
      return text;
    }
    text.resize(text.size() * 4);
  }
}

void ForEachNumberedString(void (*visit)(uint32_t number, void* context), void* context) {
  const StringLibraryData& s = StringLibraryState();
  if (s.count == nullptr) return;
  int n = s.count();
  for (int i = 0; i < n; ++i) visit(s.numberAt(i), context);
}

}  // namespace core
