// Progress and cancelling of long building work (model builds, embedding,
// clean-up, bond perception): the work calls BuildStep between its steps,
// which now and then lets pending window messages through, so that the view
// stays alive and the Cancel command can reach the work, and raises the
// cancelled error once Cancel was chosen.
#pragma once

#include "building/building_namespace.h"

namespace building {

// A step of long work: pumps messages every so often; raises 5504 when the
// user cancelled.
void BuildStep();

// The scope of one cancellable piece of work: installs the Cancel action and
// greys the menus (all but Cancel), and puts both back when it ends.
class CancellableBuild {
 public:
  CancellableBuild();
  ~CancellableBuild();
  CancellableBuild(const CancellableBuild&) = delete;
  CancellableBuild& operator=(const CancellableBuild&) = delete;

 private:
  void (*previous_)();
  bool outermost_;
};

// Forgets a pending cancel (tests).
void ResetBuildProgress();

}  // namespace building
