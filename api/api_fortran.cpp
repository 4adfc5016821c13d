// The Fortran forms: texts of fixed length padded with blanks (or zero
// bytes), their lengths passed after the other arguments as gfortran passes
// them, results padded with blanks.
#include <algorithm>
#include <cstring>
#include <string>

#include "api/api_internal.h"

using namespace qlapi;

namespace {

// The position (from 1) of the last character that is neither a blank nor a
// zero byte; 0 for an empty text.
size_t TrimmedLength(const char* text, size_t length) {
  if (!text) return 0;
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\0')) --length;
  return length;
}

// A zero-terminated copy of the trimmed text from tvAlloc, or null (reported).
char* Copy(const char* text, size_t trimmed, const char* function) {
  char* copy = static_cast<char*>(tvAlloc(static_cast<int32_t>(std::min<size_t>(trimmed + 1, 0x7FFFFFFF))));
  if (!copy) {
    ReportError(kFatal, "Memory allocation problem", function);
    return nullptr;
  }
  std::memcpy(copy, text, trimmed);
  copy[trimmed] = '\0';
  return copy;
}

using TextFunction = int32_t (*)(const char*);

int32_t CallWithText(const char* text, size_t length, const char* function, TextFunction call) {
  size_t trimmed = TrimmedLength(text, length);
  if (trimmed == 0) return 0;
  char* copy = Copy(text, trimmed, function);
  if (!copy) return 0;
  int32_t result = call(copy);
  tvFree(copy);
  return result;
}

}  // namespace

extern "C" {

int32_t tfConnect(const char* text, size_t length) {
  size_t trimmed = TrimmedLength(text, length);
  if (trimmed == 0) return tvConnect("");
  char* copy = Copy(text, trimmed, "tfConnect");
  if (!copy) return 0;
  int32_t result = tvConnect(copy);
  tvFree(copy);
  return result;
}

int32_t tfExecTxt(const char* text, size_t length) { return CallWithText(text, length, "tfExecTxt", tvExecTxt); }

int32_t tfNotifyStart(const char* name, size_t length) {
  return CallWithText(name, length, "tfNotifyStart", tvNotifyStart);
}

int32_t tfNotifyStop(const char* name, size_t length) {
  return CallWithText(name, length, "tfUnadviseTxt", tvNotifyStop);
}

int32_t tfQueryTxt(const char* item, char* buffer, size_t itemLength, size_t bufferLength) {
  size_t trimmed = TrimmedLength(item, itemLength);
  if (trimmed == 0) return 0;
  char* copy = Copy(item, trimmed, "tfQueryTxt");
  if (!copy) return 0;
  char* reply = tvQueryTxt(copy);
  tvFree(copy);
  if (!reply) return 0;
  if (buffer && bufferLength > 0) {
    size_t n = std::min(std::strlen(reply), bufferLength);
    std::memcpy(buffer, reply, n);
    std::memset(buffer + n, ' ', bufferLength - n);
  }
  tvFree(reply);
  return 1;
}

int32_t tfQueryBin(int32_t id, int32_t i, int32_t j, void* buffer, int32_t* bufferLength) {
  int32_t size = 0;
  void* reply = tvQueryBin(id, i, j, &size);
  if (!reply) {
    if (bufferLength) *bufferLength = 0;
    return 0;
  }
  int32_t room = bufferLength && *bufferLength > 0 ? *bufferLength : 0;
  int32_t n = std::min(room, size);
  if (buffer && n > 0) std::memcpy(buffer, reply, static_cast<size_t>(n));
  if (bufferLength) *bufferLength = buffer ? n : 0;
  tvFree(reply);
  return 1;
}

int32_t tfShowMessage(const char* text, size_t length) {
  size_t trimmed = TrimmedLength(text, length);
  std::string message(text ? text : "", trimmed);
  return tvShowMessage(message.c_str());
}

}  // extern "C"
