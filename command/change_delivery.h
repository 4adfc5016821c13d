// Change delivery: when an item's value changes, its owner announces the
// item number; the delivery tells the script contexts that subscribed to the
// item (a message box or an output-file line with the new value, or advise
// data for a DDE client) and runs the change callbacks that other modules
// hung on the item.
//
// The delivery guard makes delivery non-reentrant. An item announced again
// while its own delivery runs is not delivered again; any other item
// announced meanwhile (by a change callback, or by a value that a delivery
// reads) is delivered once the running delivery has ended, at most once per
// outermost announcement, so that no listener misses a change and no chain
// of callbacks can loop.
//
// Advise data for DDE clients is made through an AdviseTransport that the DDE
// server installs; the table keeps the one prepared data handle between its
// preparation and its hand-out.
#pragma once

#include <cstddef>
#include <cstdint>
#include "command/command_namespace.h"

namespace core { struct ValueBuffer; }

namespace command {

// Message numbers of subscriptions and advise data.

// ---- Announcing and delivering ------------------------------------------------------------

// Does nothing before the item table exists; otherwise delivers the change
// under a frame that absorbs errors (they have been shown already).
void NotifyStateVariableChanged(int32_t item);
// The delivery itself; errors pass on.
void DeliverVariableChange(int32_t item);
// True while a delivery runs.
bool IsDeliveringChange();

// ---- Change callbacks ---------------------------------------------------------------------

using ChangeCallback = void (*)(int32_t item);
// Appends the callback unless it is on the item's list already.
void AddChangeCallback(int32_t item, ChangeCallback callback);
// Removes every occurrence, keeping the order of the rest.
void RemoveChangeCallback(int32_t item, ChangeCallback callback);

// ---- Subscriptions ---------------------------------------------------------------------------

// Appends the context to the item's advise list unless it is there; an item
// that is not registered raises 15808, a command 17792.
void AddAdviseSubscriber(int32_t item, int32_t context);
// Removes the context; with `insist` a context that was not subscribed raises 15936.
void RemoveAdviseSubscriber(int32_t item, int32_t context, bool insist);
// Removes the context from the lists of every table item and user variable.
void RemoveContextSubscriptions(int32_t context);
// In the lists of the table items (not the user variables) every `oldIndex` becomes `newIndex`.
void ReplaceAdviseSubscriber(int32_t newIndex, int32_t oldIndex);
// notify: subscribes the context to the named item (15984 when not found).
void StartAdvise(const char* itemName, int32_t context);
// cancel-notify: ends the subscription (15984 when not found, 15936 when not subscribed).
void StopAdvise(const char* itemName, int32_t context);

// ---- Advise data for DDE clients -----------------------------------------------------------

// Clipboard formats of advise data: text, and the registered binary format
// ("Quelmar Binary") whose number the transport knows.
inline constexpr uint32_t kClipboardText = 1;

// What the DDE server provides for advise data. Handles are opaque non-zero
// values; 0 means failure.
class AdviseTransport {
 public:
  virtual ~AdviseTransport() = default;
  // The number of the registered binary format.
  virtual uint32_t BinaryFormat() = 0;
  // A string handle of the item's name.
  virtual uintptr_t CreateItemString(const char* itemName) = 0;
  virtual void FreeItemString(uintptr_t itemString) = 0;
  // A data handle holding `size` bytes in `format` for the item; with
  // `ownedByServer` the server keeps it for several hand-outs, else it passes
  // to DDE management with the reply of a request.
  virtual uintptr_t CreateData(const void* bytes, size_t size, uint32_t format, uintptr_t itemString,
                               bool ownedByServer) = 0;
  virtual void FreeData(uintptr_t data) = 0;
  // Posts an advise of the item on a topic; DDE management then asks for the
  // data of each advise loop (TakeAdviseData) during the call.
  virtual void PostAdvise(const char* topic, uintptr_t itemString) = 0;
};

// Installs the transport (null: none; advise data is then dropped). The
// caller keeps ownership.
void SetAdviseTransport(AdviseTransport* transport);

// Makes the DDE data of a reply for `item`: a text reply as its text and a
// NUL in CF_TEXT, a binary reply as its bytes in the binary format; kept as
// the prepared data. Returns the item string handle (the caller frees it with
// FreeAdviseItemString). Without a transport nothing is made and 0 is
// returned. A data handle that cannot be made raises 12784.
uintptr_t PrepareAdviseData(int32_t context, int32_t item, ValueBuffer* reply, bool post);
// The prepared data handle when its format is `format`, else 0; with
// `giveUp` the handle passes to the caller and is no longer kept.
uintptr_t TakeAdviseData(uint32_t format, bool giveUp);
// The format of the prepared data (0 when none is kept).
uint32_t GetPreparedAdviseFormat();
// Frees the kept data handle.
void FreeAdviseData();
void FreeAdviseItemString(uintptr_t itemString);
// Posts an advise of the item on "System" and on this process's own topic
// ("DevuRuvido-%x" with the process id).
void PostAdviseBothTopics(uintptr_t itemString);

// Puts the delivery state back to its start (tests): the guard, the pending
// announcements, the prepared data and the transport.
void ResetChangeDelivery();

}  // namespace command
