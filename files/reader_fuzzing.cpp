/*
 * Feeds raw bytes to the readers for native text, coordinate text and sketch records, turning a
 * raised numbered error into the answer 0. Each entry point copies or wraps its bytes, reads them
 * under a private error frame, then empties the system so that the next input starts with nothing
 * left behind.
 */
#include "files/reader_fuzzing.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "building/constraints.h"
#include "core/error_frames.h"
#include "core/read_monitor.h"
#include "core/named_selections.h"
#include "core/selections.h"
#include "files/coordinate_text.h"
#include "files/document_state.h"
#include "files/kvn_reader.h"
#include "files/sketch_records.h"

namespace files {

namespace {

// Runs one read under its own frame; the error (already reported to the
// sink) is absorbed.
template <typename Read>
int32_t Absorbed(Read read) {
  int32_t result = 0;
  ErrorFrame frame;
  try {
    result = read();
  } catch (const NumberedError&) {
    result = 0;
  }
  // Reached on both paths, so the frame is popped whether the read returned or raised.
  PopErrorFrame(1);
  return result;
}

}  // namespace

void EmptySystemAfterFuzzInput() {
  Absorbed([] {
    DeleteAllConstraints();
    EmptyCurrentSystem();
    // The lists are gathered before any is cleared, since clearing frees a list and would upset
    // the count and the 1-based indices.
    std::vector<NamedSelection*> lists;
    for (int32_t i = 1; i <= CountNamedSelections(); ++i) lists.push_back(GetNamedSelectionByIndex(i));
    // Clearing a named list frees it.
    for (NamedSelection* list : lists) ClearAtomList(list);
    return 1;
  });
}

int32_t FuzzKvnText(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  int32_t result = Absorbed([&] { return ReadKvnFromMemory(text.c_str(), "fuzz.kvn", 0, SilentReadMonitor()); });
  EmptySystemAfterFuzzInput();
  return result;
}

int32_t FuzzCoordinateText(const uint8_t* data, size_t size) {
  // A private copy, because fmemopen takes a writable buffer and the input is const.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  // fmemopen wants a buffer of at least one byte.
  if (bytes.empty()) bytes.push_back('\n');
  std::FILE* stream = ::fmemopen(bytes.data(), bytes.size(), "r");
  if (stream == nullptr) return 0;
  int32_t result = Absorbed([&] { return ReadCoordinateText(stream, "fuzz.xyz", 0, SilentReadMonitor()); });
  // Reached after a numbered error too, as Absorbed has already caught it.
  std::fclose(stream);
  EmptySystemAfterFuzzInput();
  return result;
}

int32_t FuzzSketchStream(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  int32_t result = Absorbed([&] { return ReadSketchChunks({bytes}, "fuzz.skc", SilentReadMonitor()); });
  EmptySystemAfterFuzzInput();
  return result;
}

}  // namespace files
