#include "platform/win/callback_errors.h"

namespace platform::win {
namespace {

struct CallbackErrorState {
  std::exception_ptr stored;
};

CallbackErrorState& CallbackErrorsState() {
  static CallbackErrorState state;
  return state;
}

}  // namespace

void StoreCallbackError(std::exception_ptr error) {
  if (!CallbackErrorsState().stored) CallbackErrorsState().stored = std::move(error);
}

bool HasStoredCallbackError() { return static_cast<bool>(CallbackErrorsState().stored); }

void RethrowStoredCallbackError() {
  if (!CallbackErrorsState().stored) return;
  std::exception_ptr error = std::move(CallbackErrorsState().stored);
  CallbackErrorsState().stored = nullptr;
  std::rethrow_exception(error);
}

void ClearStoredCallbackError() { CallbackErrorsState().stored = nullptr; }

}  // namespace platform::win
