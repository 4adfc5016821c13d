// The Qt forms of the tree-view and rich-text controls (qt_controls.cpp).
#pragma once

#include <QWidget>
#include <string>

#include "platform/win/window_types.h"

namespace platform::win::qt {

// The widget of a control window of that class, or null for another class.
QWidget* CreateControlWidget(WindowHandle window, const std::string& className, QWidget* parent);
// Shows the model again; false when the widget is not one of these controls.
bool SyncControlWidget(QWidget* widget);

}  // namespace platform::win::qt
