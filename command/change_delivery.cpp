/*
 * Carries a changed item to its listeners: NotifyStateVariableChanged absorbs errors around
 * DeliverVariableChange, which delivers the item through DeliverOnce and then drains the queue
 * that nested announcements have filled. DeliverOnce serves the subscribed contexts first, then
 * the change callbacks, then at most one binary and one text post for DDE. One static state holds
 * the guard, the queue and the single prepared data handle. For advise data the order is
 * PrepareAdviseData, then PostAdviseBothTopics, during which TakeAdviseData hands the data out,
 * then FreeAdviseData and FreeAdviseItemString.
 */
#include "command/change_delivery.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "command/item_values.h"
#include "command/script_contexts.h"
#include "command/state_variable_table.h"
#include "core/error_frames.h"
#include "core/value_buffer.h"
#include "lexory/ids.h"

namespace command {

namespace {


struct DeliveryState {
  bool guard = false;
  // Items announced while a delivery ran, delivered after it, and the items
  // delivered since the outermost announcement (each is delivered once).
  std::vector<int32_t> pending;
  std::vector<int32_t> delivered;
  // Borrowed from the caller of SetAdviseTransport, null until one is installed; it must be the
  // one to free the handle below.
  AdviseTransport* transport = nullptr;
  // 0 means that no data is kept; the format counts only while the handle is non-zero.
  uintptr_t preparedData = 0;
  uint32_t preparedFormat = 0;
};

DeliveryState& ChangeDeliveryState() {
  static DeliveryState state;
  return state;
}

bool Contains(const std::vector<int32_t>& list, int32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::string DeliveredItemName(int32_t item) {
  std::string name = GetItemName(item);
  return name.empty() ? std::string("<unknown>") : name;
}

// One delivery of one item, with the guard set.
void DeliverOnce(int32_t item) {
  DeliveryState& s = ChangeDeliveryState();
  int32_t remembered = GetCurrentContext();
  ErrorFrame frame;
  s.guard = true;
  try {
    StateVariableEntry* e = GetItemEntry(item);
    if (e) {
      // DDE subscribers are only noted here: every client of one form gets the
      // same prepared data, posted once below.
      int32_t textSubscriber = -1;
      // -1 means no client of that form, since 0 counts as a context. The last one found stands
      // for the others: with text clients in contexts 2 and 5, only 5 is kept and one text post
      // serves both.
      int32_t binarySubscriber = -1;
      // Copied, so that a subscription added or ended during a send cannot disturb the loop.
      std::vector<int32_t> subscribers = e->adviseContexts;
      for (int32_t context : subscribers) {
        // IsNotifyWithText takes no context argument, so the subscriber has to be current before
        // it is asked.
        SetCurrentContext(context);
        if (GetContextDestination(context) == kDestinationConversation) {
          if (IsNotifyWithText()) textSubscriber = context;
          else binarySubscriber = context;
        } else {
          SendVariableValue(item, 0, nullptr, true);
        }
      }
      // Short of memory or resources, the dependent updates are left out.
      int32_t last = GetLastErrorId();
      if (last != kErrResources && last != kErrOutOfMemory) {
        // Looked up anew after the sends. The callbacks are copied, so one that adds or removes
        // callbacks does not upset the loop; a callback removed meanwhile still gets this call. An
        // error from a callback skips the remaining ones and the DDE posts.
        e = GetItemEntry(item);
        std::vector<ChangeCallback> callbacks;
        if (e) callbacks = e->changeCallbacks;
        for (ChangeCallback callback : callbacks) callback(item);
      }
      if (binarySubscriber >= 0) {
        SetCurrentContext(binarySubscriber);
        SendVariableValue(item, 0, nullptr, false);
      }
      if (textSubscriber >= 0) {
        SetCurrentContext(textSubscriber);
        SendVariableValue(item, 0, nullptr, true);
      }
    }
  } catch (const NumberedError&) {
    // Passed on below, after the context and the guard are back.
  }
  // Context and guard are put back before PopErrorFrame(0) lets an error out; with the guard left
  // set, later announcements would only be queued.
  SetCurrentContext(remembered);
  s.guard = false;
  PopErrorFrame(0);
}

// Delivers the items announced during the deliveries so far; their errors
// have been shown and do not stop the others.
void DeliverPending() {
  DeliveryState& s = ChangeDeliveryState();
  // Deliveries may append to the queue while it drains. If A's callback announces B, and B's
  // callback announces A and C, then A is dropped as already delivered, C is queued, and the loop
  // ends after C.
  while (!s.pending.empty()) {
    int32_t item = s.pending.front();
    s.pending.erase(s.pending.begin());
    // Noted before the delivery, so that the item is dropped, not queued again, when it is
    // announced meanwhile.
    s.delivered.push_back(item);
    ErrorFrame frame;
    try {
      DeliverOnce(item);
    } catch (const NumberedError&) {
    }
    PopErrorFrame(1);
  }
}

}  // namespace

// ---- Announcing and delivering ------------------------------------------------------------

void NotifyStateVariableChanged(int32_t item) {
  if (!IsStateVariableTableAllocated()) return;
  ErrorFrame frame;
  try {
    DeliverVariableChange(item);
  } catch (const NumberedError&) {
    // Shown already; the value itself has changed.
  }
  PopErrorFrame(1);
}

void DeliverVariableChange(int32_t item) {
  DeliveryState& s = ChangeDeliveryState();
  if (s.guard) {
    // Not re-entered: an item announced during its own delivery is dropped,
    // any other item waits for the running delivery to end.
    if (!Contains(s.delivered, item) && !Contains(s.pending, item)) s.pending.push_back(item);
    return;
  }
  // An outermost announcement starts the list afresh with its own item, so repeats are blocked
  // only within this chain.
  s.delivered.assign(1, item);
  ErrorFrame frame;
  try {
    DeliverOnce(item);
  } catch (const NumberedError&) {
    // Passed on below, once the waiting items have been delivered.
  }
  DeliverPending();
  s.delivered.clear();
  PopErrorFrame(0);
}

bool IsDeliveringChange() { return ChangeDeliveryState().guard; }

// ---- Change callbacks ---------------------------------------------------------------------

void AddChangeCallback(int32_t item, ChangeCallback callback) {
  StateVariableEntry* e = GetItemEntry(item);
  if (!e) RaiseError(kErrUnregisteredItem, DeliveredItemName(item).c_str());
  // Tested after the item, so a null callback for an unregistered item still raises the error.
  if (!callback) return;
  if (std::find(e->changeCallbacks.begin(), e->changeCallbacks.end(), callback) == e->changeCallbacks.end())
    e->changeCallbacks.push_back(callback);
}

void RemoveChangeCallback(int32_t item, ChangeCallback callback) {
  StateVariableEntry* e = GetItemEntry(item);
  if (!e) return;
  std::erase(e->changeCallbacks, callback);
}

// ---- Subscriptions ---------------------------------------------------------------------------

void AddAdviseSubscriber(int32_t item, int32_t context) {
  StateVariableEntry* e = GetItemEntry(item);
  // An entry can exist without a type; such an item counts as unregistered.
  if (!e || e->type == kTypeUnknown) RaiseError(kErrUnregisteredItem, DeliveredItemName(item).c_str());
  if (!(e->flags & kItemVariable)) RaiseError(kErrCommandSubscribed, DeliveredItemName(item).c_str());
  if (!Contains(e->adviseContexts, context)) e->adviseContexts.push_back(context);
}

void RemoveAdviseSubscriber(int32_t item, int32_t context, bool insist) {
  StateVariableEntry* e = GetItemEntry(item);
  // An item without an entry counts as 0 removed, so with insist it raises the same error as a
  // context that was not on the list.
  size_t removed = e ? std::erase(e->adviseContexts, context) : 0;
  if (removed == 0 && insist) RaiseError(kErrNotSubscribed, DeliveredItemName(item).c_str());
}

void RemoveContextSubscriptions(int32_t context) {
  for (int32_t item = kFirstTableItem; item <= kLastTableItem; ++item)
    if (StateVariableEntry* e = GetItemEntry(item)) std::erase(e->adviseContexts, context);
  for (int32_t n = 0; n < GetUserVariableCount(); ++n)
    if (StateVariableEntry* e = GetItemEntry(kFirstUserVariable + n)) std::erase(e->adviseContexts, context);
}

void ReplaceAdviseSubscriber(int32_t newIndex, int32_t oldIndex) {
  if (newIndex == oldIndex) return;
  for (int32_t item = kFirstTableItem; item <= kLastTableItem; ++item) {
    StateVariableEntry* e = GetItemEntry(item);
    if (!e || !Contains(e->adviseContexts, oldIndex)) continue;
    // A list holds a context once: when the new one is there already, the
    // old one just leaves.
    if (Contains(e->adviseContexts, newIndex)) std::erase(e->adviseContexts, oldIndex);
    else std::replace(e->adviseContexts.begin(), e->adviseContexts.end(), oldIndex, newIndex);
  }
}

void StartAdvise(const char* itemName, int32_t context) {
  // A lookup result of 0 means an unknown name. A command that has a type passes the test below
  // and is refused by AddAdviseSubscriber.
  int32_t item = LookupItemId(itemName);
  StateVariableEntry* e = item ? GetItemEntry(item) : nullptr;
  if (!e || e->type == kTypeUnknown) RaiseError(kErrNoSuchItem, DeliveredItemName(kItemNotify).c_str(), itemName ? itemName : "");
  AddAdviseSubscriber(item, context);
}

void StopAdvise(const char* itemName, int32_t context) {
  int32_t item = LookupItemId(itemName);
  if (!item) RaiseError(kErrNoSuchItem, DeliveredItemName(kItemCancelNotify).c_str(), itemName ? itemName : "");
  RemoveAdviseSubscriber(item, context, true);
}

// ---- Advise data --------------------------------------------------------------------------------

void SetAdviseTransport(AdviseTransport* transport) {
  // Done before the switch, because the kept handle belongs to the transport that made it.
  FreeAdviseData();
  ChangeDeliveryState().transport = transport;
}

uintptr_t PrepareAdviseData(int32_t, int32_t item, ValueBuffer* reply, bool post) {
  DeliveryState& s = ChangeDeliveryState();
  if (!s.transport || !reply) return 0;
  uintptr_t itemString = 0;
  ErrorFrame frame;
  try {
    itemString = s.transport->CreateItemString(GetItemName(item).c_str());
    if (!itemString) RaiseError(kErrResources);
    // Only one handle is kept, so the former one goes before its replacement is made; if
    // CreateData then fails, nothing is kept.
    FreeAdviseData();
    // Built with an explicit length, so zero bytes in a binary reply do not cut it short.
    std::string bytes(reply->data, GetValueBufferSize(reply));
    uint32_t format = s.transport->BinaryFormat();
    if (IsTextValueBuffer(reply)) {
      bytes.push_back('\0');  // CF_TEXT carries its terminator
      format = kClipboardText;
    }
    uintptr_t data = s.transport->CreateData(bytes.data(), bytes.size(), format, itemString, post);
    if (!data) RaiseError(kErrResources);
    s.preparedData = data;
    s.preparedFormat = format;
  } catch (const NumberedError&) {
    // Without data the item string is of no use, so it is freed here and the caller has none to
    // free; PopErrorFrame(0) then passes the error on.
    if (itemString) s.transport->FreeItemString(itemString);
    itemString = 0;
  }
  PopErrorFrame(0);
  return itemString;
}

uintptr_t TakeAdviseData(uint32_t format, bool giveUp) {
  DeliveryState& s = ChangeDeliveryState();
  if (!s.preparedData || s.preparedFormat != format) return 0;
  uintptr_t data = s.preparedData;
  // Without giveUp the handle stays, so several advise loops can take the same data. With it,
  // clearing the fields keeps FreeAdviseData from freeing a handle that now belongs to the caller.
  if (giveUp) {
    s.preparedData = 0;
    s.preparedFormat = 0;
  }
  return data;
}

uint32_t GetPreparedAdviseFormat() { return ChangeDeliveryState().preparedData ? ChangeDeliveryState().preparedFormat : 0; }

void FreeAdviseData() {
  DeliveryState& s = ChangeDeliveryState();
  if (s.preparedData && s.transport) s.transport->FreeData(s.preparedData);
  s.preparedData = 0;
  s.preparedFormat = 0;
}

void FreeAdviseItemString(uintptr_t itemString) {
  if (itemString && ChangeDeliveryState().transport) ChangeDeliveryState().transport->FreeItemString(itemString);
}

void PostAdviseBothTopics(uintptr_t itemString) {
  DeliveryState& s = ChangeDeliveryState();
  if (!s.transport || !itemString) return;
  // Both posts draw on the same prepared data, so it has to stay kept until the second one
  // returns.
  s.transport->PostAdvise("System", itemString);
  char topic[32];
  // Process id 4660 gives DevuRuvido-1234; eight hex digits still fit the 32 characters.
  std::snprintf(topic, sizeof topic, "DevuRuvido-%x", static_cast<unsigned>(getpid()));
  s.transport->PostAdvise(topic, itemString);
}

void ResetChangeDelivery() {
  DeliveryState& s = ChangeDeliveryState();
  // Comes first, as the reset drops the transport that is needed to free the handle.
  FreeAdviseData();
  s = DeliveryState{};
}

}  // namespace command
