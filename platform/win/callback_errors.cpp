#include "platform/win/callback_errors.h"

namespace platform::win {
namespace {

struct CallbackErrorState {
  std::exception_ptr stored;
};

CallbackErrorState& S() {
  static CallbackErrorState state;
  return state;
}

}  // namespace

void StoreCallbackError(std::exception_ptr error) {
  if (!S().stored) S().stored = std::move(error);
}

bool HasStoredCallbackError() { return static_cast<bool>(S().stored); }

void RethrowStoredCallbackError() {
  if (!S().stored) return;
  std::exception_ptr error = std::move(S().stored);
  S().stored = nullptr;
  std::rethrow_exception(error);
}

void ClearStoredCallbackError() { S().stored = nullptr; }

}  // namespace platform::win
