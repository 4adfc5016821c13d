/*
 * Owns one dlopen handle and looks up functions in it, turning loader failures into ModuleError.
 * Moving hands the handle over and leaves the source empty, so each handle is closed once.
 * Addresses from Symbol are valid only while the library stays loaded.
 */
#include "platform/module/shared_module.h"

#include <dlfcn.h>

#include <utility>

namespace platform {

SharedModule SharedModule::Load(const std::string& path) {
  if (path.empty() || path[0] != '/')
    throw ModuleError("library \"" + path + "\" must be given by its full path");
  // Clears an older error, so that the text read below belongs to this dlopen.
  dlerror();
  // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL keeps
  // the library's symbols from resolving references in libraries loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    throw ModuleError("cannot load library \"" + path + "\": " + (why ? why : "unknown reason"));
  }
  SharedModule module;
  module.handle_ = handle;
  module.path_ = path;
  return module;
}

SharedModule::SharedModule(SharedModule&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

SharedModule& SharedModule::operator=(SharedModule&& other) noexcept {
  if (this != &other) {
    Unload();
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

SharedModule::~SharedModule() { Unload(); }

// Can be called repeatedly; the path is kept.
void SharedModule::Unload() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

void* SharedModule::Symbol(const char* name) const {
  if (handle_ == nullptr) throw ModuleError(std::string("no library is loaded to find \"") + name + "\" in");
  dlerror();
  void* address = dlsym(handle_, name);
  if (address == nullptr)
    throw ModuleError("library \"" + path_ + "\" has no function \"" + name + "\"");
  return address;
}

}  // namespace platform
