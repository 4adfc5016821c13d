// The side view of the Z Clip dialog: the molecule seen from the side, drawn
// with sticks into a picture of the panel's size, with the front and back
// planes of the clipping slab as two lines across it. Moving a plane in the
// dialog moves its line; the picture is made once for the dialog.
#pragma once

#include "platform/win/window_types.h"
#include "view/view_namespace.h"

namespace view {

// Has the panel paint the picture for the slab (front, back), made at its
// first paint (when the panel has its size). A picture that cannot be made
// raises 12784.
void AttachClipSideView(platform::win::WindowHandle panel, double front, double back);
// The planes shown as lines; the panel is painted again.
void SetClipSideViewPlanes(platform::win::WindowHandle panel, double front, double back);
// Frees the picture (the dialog closes).
void DetachClipSideView();

// The height in panel pixels at which a plane is drawn, for a panel `height`
// high and the slab (front, back) the picture was made for.
int ClipSideViewLineY(double plane, double front, double back, int height);

}  // namespace view
