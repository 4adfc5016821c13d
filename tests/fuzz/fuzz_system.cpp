#include "fuzz_system.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/node_records.h"
#include "core/object_heap.h"
#include "core/selections.h"
#include "core/string_library.h"
#include "core/string_pool.h"
#include "../support/recorded_error_reports.h"

namespace {
void NoMessage(MessageKind, int32_t, const char*) {}
}  // namespace

void StartFuzzSystem() {
  std::string error;
  if (!OpenStringLibrary(std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName, &error)) {
    std::fprintf(stderr, "no string library: %s\n", error.c_str());
    std::abort();
  }
  test_support::RecordErrorReports(NoMessage);
  InitStringPool();
  InstallElementTable(BuildElementTable(false));
  SetWorkspace(NewWorkspace());
  InitSelections();
}
