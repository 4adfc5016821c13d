// Loading a shared library by its full path and binding functions by name.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// Raised when a library cannot be loaded or lacks a function; the text names
// the file and, for a missing function, the symbol.
class ModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SharedModule {
 public:
  SharedModule() = default;
  // Loads the library at `path`, which must be absolute: a bare or relative
  // name would let the current folder or the search path choose the file.
  static SharedModule Load(const std::string& path);

  SharedModule(SharedModule&& other) noexcept;
  SharedModule& operator=(SharedModule&& other) noexcept;
  SharedModule(const SharedModule&) = delete;
  SharedModule& operator=(const SharedModule&) = delete;
  ~SharedModule();

  bool IsLoaded() const { return handle_ != nullptr; }
  const std::string& Path() const { return path_; }

  // The address of `name`; raises ModuleError when the library lacks it.
  void* Symbol(const char* name) const;

  template <typename Function>
  Function Bind(const char* name) const {
    return reinterpret_cast<Function>(Symbol(name));
  }

  void Unload();

 private:
  void* handle_ = nullptr;
  std::string path_;
};

}  // namespace platform
