#include "command/core_role_owners.h"

#include "command/change_delivery.h"
#include "command/ui_helpers.h"
#include "core/item_changes.h"
#include "core/status_line.h"
#include "platform/win/window_system.h"

namespace command {

namespace {

class DeliveringListener : public ItemChangeListener {
 public:
  void ItemChanged(int32_t item) override { NotifyStateVariableChanged(item); }
};

class StatusLineOfTheWindow : public StatusLine {
 public:
  void ShowStatus(int32_t, const char* text) override { ShowStatusLine(text); }
  void Beep() override { platform::win::MessageBeep(0); }
};

}  // namespace

void InstallItemChangeDelivery() {
  static DeliveringListener listener;
  ItemChanges().Install(&listener);
}

void InstallCommandRoles() {
  static StatusLineOfTheWindow statusLine;
  InstallItemChangeDelivery();
  StatusLineRole().Install(&statusLine);
}

}  // namespace command
