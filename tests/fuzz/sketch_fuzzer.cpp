// libFuzzer target of the sketch record reader. Built only where the
// compiler offers -fsanitize=fuzzer (see tests/CMakeLists.txt).
#include <cstddef>
#include <cstdint>

#include "files/reader_fuzzing.h"
#include "fuzz_system.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFuzzSystem();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSketchStream(data, size);
  return 0;
}
