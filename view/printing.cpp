// Printing the view.
#include "view/printing.h"

namespace {
bool& Cancelled() {
  static bool cancelled = false;
  return cancelled;
}
}  // namespace

bool IsPrintCancelled() { return Cancelled(); }
void SetPrintCancelled(bool cancelled) { Cancelled() = cancelled; }
