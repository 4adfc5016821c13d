// The view's settings that no command-language item carries: the four user
// colours with their names, the tubes radius, closed helix cylinders, van der
// Waals scaling of balls and the shading ring count of the software spheres.
// They are read into the view at start-up and collected at exit (the user
// colours only read: the colour table starts from other colours than the
// settings' defaults, so writing it back would change a new user's colours).
#pragma once

#include "view/view_namespace.h"

namespace command { class SettingsRecord; }

namespace view {

void InstallViewSettingsOwner();

// The owner's two halves (tests).
void CollectViewSettings(SettingsRecord& record);
void ApplyViewSettings(const SettingsRecord& record, bool fromSnapshot);

}  // namespace view
