// What a read of the native text changes besides the atoms: the comment, the
// force field, the temperature, the charge and multiplicity, and the view. A
// command that reads a text only for its atoms (a custom group, a fragment
// to put in place) keeps them here and puts them back, so that the system
// keeps its own.
#pragma once

#include <cstdint>
#include <string>

#include "core/vector_math.h"
#include "files/files_namespace.h"

namespace files {

class KeptDocumentSettings {
 public:
  KeptDocumentSettings();
  // Puts back each setting that changed since, the view exactly.
  void Restore() const;

 private:
  std::string comment_;
  double temperature_;
  int32_t forceField_;
  int32_t charge_;
  int32_t multiplicity_;
  AffineMatrix view_;
  double zoom_;
  double nearPlane_ = 0;
  double farPlane_ = 0;
};

}  // namespace files
