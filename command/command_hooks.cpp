/*
 * Holds the replaceable functions through which callers reach the script contexts, the menu
 * commands and the message pump. One static state starts with defaults that do nothing or give
 * fixed answers, the setters replace them, and the forwarding functions call whatever is
 * installed. The setters put a default in place of null, so the forwarding calls need no test.
 */
#include "command/command_hooks.h"

namespace {

int32_t DefaultCurrentContext() { return 0; }
void DefaultSetCurrentContext(int32_t) {}
// Index -1 gives 0; any other index, such as the default current context 0, counts as a message
// box.
int32_t DefaultContextDestination(int32_t index) { return index == -1 ? 0 : kDestinationMessageBox; }
bool DefaultAreRepliesTagged() { return true; }
bool DefaultIsNotifyWithText() { return true; }
void DefaultDeliverToContext(int32_t, ValueBuffer*) {}
void DefaultRunMenuCommand(int32_t) {}
void DefaultPumpMessages(int32_t) {}

struct CommandHooksState {
  // Listed in the field order of CommandContextHooks, on which this initialization depends.
  CommandContextHooks context{DefaultCurrentContext,     DefaultSetCurrentContext, DefaultContextDestination,
                              DefaultAreRepliesTagged,   DefaultIsNotifyWithText,  DefaultDeliverToContext};
  MenuCommandRunner runMenuCommand = DefaultRunMenuCommand;
  MessagePump pumpMessages = DefaultPumpMessages;
};

CommandHooksState& S() {
  static CommandHooksState state;
  return state;
}

}  // namespace

void SetCommandContextHooks(const CommandContextHooks& hooks) {
  // All six are replaced at once: a null member goes back to its default instead of keeping the
  // function set earlier.
  CommandContextHooks& c = S().context;
  c.currentContext = hooks.currentContext ? hooks.currentContext : DefaultCurrentContext;
  c.setCurrentContext = hooks.setCurrentContext ? hooks.setCurrentContext : DefaultSetCurrentContext;
  c.contextDestination = hooks.contextDestination ? hooks.contextDestination : DefaultContextDestination;
  c.areRepliesTagged = hooks.areRepliesTagged ? hooks.areRepliesTagged : DefaultAreRepliesTagged;
  c.isNotifyWithText = hooks.isNotifyWithText ? hooks.isNotifyWithText : DefaultIsNotifyWithText;
  c.deliverToContext = hooks.deliverToContext ? hooks.deliverToContext : DefaultDeliverToContext;
}

int32_t HookCurrentContext() { return S().context.currentContext(); }
void HookSetCurrentContext(int32_t index) { S().context.setCurrentContext(index); }
int32_t HookContextDestination(int32_t index) { return S().context.contextDestination(index); }
bool HookAreRepliesTagged() { return S().context.areRepliesTagged(); }
bool HookIsNotifyWithText() { return S().context.isNotifyWithText(); }
void HookDeliverToContext(int32_t item, ValueBuffer* buffer) { S().context.deliverToContext(item, buffer); }

void SetMenuCommandRunner(MenuCommandRunner runner) {
  S().runMenuCommand = runner ? runner : DefaultRunMenuCommand;
}
void HookRunMenuCommand(int32_t menuId) { S().runMenuCommand(menuId); }


void SetMessagePump(MessagePump pump) { S().pumpMessages = pump ? pump : DefaultPumpMessages; }
void HookPumpMessages(int32_t maxMessages) { S().pumpMessages(maxMessages); }

// Assigning a fresh state restores the context hooks, the menu runner and the pump together.
void ResetCommandHooks() { S() = CommandHooksState{}; }
