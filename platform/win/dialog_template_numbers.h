// The numbers of the registered dialog templates: for whoever looks at every
// dialog in turn (the on-screen checks of the dialogs' layout).
#pragma once

#include <vector>

namespace platform::win {

// The numbers of the registered templates, in order.
std::vector<int> DialogTemplateNumbers();

}  // namespace platform::win
