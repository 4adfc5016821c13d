// Errors that arise inside toolkit callbacks.
//
// No exception may unwind through the toolkit's frames. Every place where the
// toolkit calls into our code runs that code through GuardCallback, which
// catches whatever it throws and keeps it; the pump that handed control to the
// toolkit raises it again once the toolkit has returned, so the error reaches
// the error frame of the operation that pumped. Numbered errors (NumberedError
// of the error-frame mechanism) keep their type and number on the way.
#pragma once

#include <exception>
#include <utility>

namespace platform::win {

// Keeps `error` until the next RethrowStoredCallbackError. When one is kept
// already the new one is dropped: the first error is what the user saw, and
// what follows it is usually its consequence.
void StoreCallbackError(std::exception_ptr error);

bool HasStoredCallbackError();

// Throws the kept error (and forgets it); does nothing when none is kept.
void RethrowStoredCallbackError();

// Forgets a kept error without raising it (resets).
void ClearStoredCallbackError();

// Runs `body`, catching and storing anything it throws. Returns false when it threw.
template <class Body>
bool GuardCallback(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
    return true;
  } catch (...) {
    StoreCallbackError(std::current_exception());
    return false;
  }
}

}  // namespace platform::win
