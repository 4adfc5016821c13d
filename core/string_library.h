// Reading the numbered texts of the string library by number.
#pragma once

#include <cstdint>
#include <string>
#include "core/core_namespace.h"

namespace platform {
class SharedModule;
}

namespace core {

// The file name of the string library in the program folder.
inline constexpr const char* kStringLibraryFileName = "libLexory.so";

// Loads the string library from `path` (a full path) and makes it the module
// that every numbered text is read from. On failure returns false and sets
// `error` to a sentence naming the file; the previous module stays in use.
bool OpenStringLibrary(const std::string& path, std::string* error);

// Makes `module` (already loaded, or null to detach) the source of texts; the
// caller keeps ownership. Binds the reading function; false when it is missing.
bool SetMessageModule(const platform::SharedModule* module);

// Releases the library opened by OpenStringLibrary.
void CloseStringLibrary();

bool IsStringLibraryLoaded();

// Reads string `number` into `buffer` of `size` characters: cut to fit, always
// terminated. A number without a string (or no library) gives "" and 0.
int LoadNumberedString(uint32_t number, char* buffer, int size);

// The same, as a string (no length limit beyond the library's own).
std::string LoadNumberedString(uint32_t number);

// Calls `visit` for every number that holds a string, in ascending order.
void ForEachNumberedString(void (*visit)(uint32_t number, void* context), void* context);

}  // namespace core
