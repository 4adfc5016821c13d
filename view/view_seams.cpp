// The seams of the view to what is built beside it.
#include "view/view_seams.h"

namespace {
ViewSeams& Seams() {
  static ViewSeams seams;
  return seams;
}
}  // namespace

void SetViewSeams(const ViewSeams& seams) { Seams() = seams; }
const ViewSeams& GetViewSeams() { return Seams(); }
void ResetViewSeams() { Seams() = ViewSeams{}; }
