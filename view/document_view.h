// The view's part when the document changes: what New, Open, a replacing
// read, Clear, undo and redo ask of the display, and the rendering method and
// dots that atoms read from a file take (the role of files/file_roles.h).
#pragma once

#include "view/view_namespace.h"

namespace view {

// Installs the view's object in the files' slot (start-up).
void InstallDocumentView();
// Installs the view's object in structure building's slot (start-up).
void InstallBuildingView();

}  // namespace view
