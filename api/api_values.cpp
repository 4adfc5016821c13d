// Text execute and query, and binary values: the generic request and execute
// and the typed getters and setters over them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/api_internal.h"

using namespace qlapi;

namespace {

// Carries command text and variable values between the caller and a connected workbench over the
// session's DDE conversation. Setters build a byte record, Statement wraps it and ExecuteStatement
// sends it. Getters go through Fetch and tvQueryBin to QueryBinData, then copy values out of the
// checked reply. Record and reply share one layout: length word, id word, no further word for a
// scalar, one for a vector, two for an array, then the value, which therefore starts at byte 8, 12
// or 16. Both directions share the Session() state, so a connection must exist first; a failed
// step is repeated while the error report answers 1.
constexpr size_t kWord = 4;
constexpr size_t kReal = 8;

// Copies the value in the machine's own byte order; Word reads it back the same way.
void PutWord(std::vector<uint8_t>& out, int32_t value) {
  uint8_t bytes[4];
  std::memcpy(bytes, &value, 4);
  out.insert(out.end(), bytes, bytes + 4);
}

void PutReal(std::vector<uint8_t>& out, double value) {
  uint8_t bytes[8];
  std::memcpy(bytes, &value, 8);
  out.insert(out.end(), bytes, bytes + 8);
}

// A count of 0 appends nothing and leaves data unread, so data may then be null. Otherwise data
// must point to at least count readable bytes.
void PutBytes(std::vector<uint8_t>& out, const void* data, size_t count) {
  const auto* p = static_cast<const uint8_t*>(data);
  if (count) out.insert(out.end(), p, p + count);
}

int32_t Word(const uint8_t* p) {
  int32_t value;
  std::memcpy(&value, p, 4);
  return value;
}

// Goes through memcpy because a real may sit at an address that is no multiple of 8, such as byte
// 12 of a vector reply; reading it through a double pointer would be undefined.
double Real(const uint8_t* p) {
  double value;
  std::memcpy(&value, p, 8);
  return value;
}

// An execute on the caller's conversation; false when it was not acknowledged.
bool SendExecute(const std::vector<uint8_t>& data) {
  ApiSession& s = Session();
  if (!s.instance) return false;
  // The same call carries command text and binary statements, both under the session's binary
  // format; only the bytes differ.
  dde::TransactionResult r = s.instance->Execute(s.conversation, s.binaryFormat, data, s.executeTimeout);
  return r.ok;
}

// The request of an item text in `format`; false when no data came.
bool SendRequest(const std::string& item, uint32_t format, std::vector<uint8_t>* reply) {
  ApiSession& s = Session();
  if (!s.instance) return false;
  // Text queries pass CF_TEXT here and binary queries the session's binaryFormat. The reply vector
  // is replaced only on success, so a failed attempt leaves it as it was.
  dde::TransactionResult r = s.instance->Request(s.conversation, item, format, s.requestTimeout);
  if (!r.ok) return false;
  *reply = std::move(r.data);
  return true;
}

// A binary request of the item text: the reply record, or null.
uint8_t* QueryBinData(const std::string& item, int32_t* size) {
  const char* function = "_QryBinData";
  ApiSession& s = Session();
  if (ConnectionCheckFails(function)) return nullptr;
  std::vector<uint8_t> reply;
  for (;;) {
    if (item.size() > dde::kMaxNameLength) {
      if (ReportError(kFatal, "Cannot create string handle", function) == 1) continue;
      return nullptr;
    }
    if (SendRequest(item, s.binaryFormat, &reply)) break;
    ShowDdeErrorMessage(s.instance.get());
    if (ReportErrorMessage(kWarning, "Cannot perform this transaction", function, item) != 1) return nullptr;
  }
  // Only the allocation is repeated on a retry. The reply is already held in the vector, so the
  // workbench is not asked again. The caller owns the returned block.
  uint8_t* block = nullptr;
  while (!(block = static_cast<uint8_t*>(tvAlloc(static_cast<int32_t>(reply.size())))))
    if (ReportError(kFatal, "Cannot allocate memory", function) != 1) return nullptr;
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!reply.empty()) std::memcpy(block, reply.data(), reply.size());
  *size = static_cast<int32_t>(reply.size());
  return block;
}

// The statement [-1][length | bit 31][...] of a prepared record (length at 0).
std::vector<uint8_t> Statement(std::vector<uint8_t> record) {
  std::vector<uint8_t> out;
  PutWord(out, -1);
  // The length counts the record with its own length word but not the -1 in front. For tvSetInt
  // the record is 4 + 4 + 4 = 12 bytes, so the word is 0x8000000C and the whole statement takes 16
  // bytes.
  uint32_t length = static_cast<uint32_t>(record.size()) | 0x80000000u;
  // Overwrites the first four bytes, so the record must come from Header, which reserves them.
  std::memcpy(record.data(), &length, 4);
  out.insert(out.end(), record.begin(), record.end());
  return out;
}

// Sends a binary statement by the step-retry pattern.
int32_t ExecuteStatement(const std::vector<uint8_t>& statement, const char* function, const char* failureText) {
  // The connection is checked once, before the loop; a retry sends the identical statement bytes
  // again without repeating this check.
  if (ConnectionCheckFails(function)) return 0;
  while (!SendExecute(statement))
    if (ReportError(kWarning, failureText, function) != 1) return 0;
  return 1;
}

// _ExcBinData: an element record [length][id][indices][value].
int32_t ExcBinData(std::vector<uint8_t> record) {
  return ExecuteStatement(Statement(std::move(record)), "_ExcBinData", "Cannot perform DDE transaction");
}

std::vector<uint8_t> Header(int32_t id) {
  std::vector<uint8_t> record;
  PutWord(record, 0);  // the length, filled in when sent
  PutWord(record, id);
  return record;
}

// Has to run before a count is cast to size_t, where a negative number would turn into a huge
// size. Zero passes and gives a record without value bytes. The report's answer is ignored, since
// a retry would meet the same count.
bool CountIsBad(int32_t count, const char* function) {
  if (count >= 0) return false;
  ReportError(kWarning, "Negative element count", function);
  return true;
}

// _SetVecData and _SetArrData: whole vectors and arrays.
int32_t SetWhole(int32_t id, int indexWords, const void* values, size_t bytes) {
  std::vector<uint8_t> record = Header(id);
  // An index of -1 in every index place stands for the whole variable: one word for a vector, two
  // for an array. Six integers set as an array give 8 + 8 + 24 = 40 record bytes.
  for (int k = 0; k < indexWords; ++k) PutWord(record, -1);
  PutBytes(record, values, bytes);
  return ExecuteStatement(Statement(std::move(record)), "_SetVecData", "Cannot perform this new transaction");
}

// A reply record checked against what a getter reads: its length word must
// be within the reply and cover `needed` bytes. Null (with a report) otherwise.
struct Reply {
  // Owned by this struct and freed when the getter returns, on failure paths too. A copied Reply
  // would free the block twice, so it is handed on by pointer or reference.
  uint8_t* block = nullptr;
  size_t length = 0;  // the record's own length, within the reply
  ~Reply() { tvFree(block); }
};

bool Fetch(int32_t id, int32_t i, int32_t j, size_t needed, const char* function, Reply* reply) {
  int32_t size = 0;
  // Stored before the checks below, so a reply that is rejected is still freed by the destructor.
  reply->block = static_cast<uint8_t*>(tvQueryBin(id, i, j, &size));
  if (!reply->block) return false;
  // A reply of under four bytes has no length word to read; -1 makes the next test reject it.
  int32_t length = size >= 4 ? Word(reply->block) : -1;
  // The test for less than 8 comes before the cast to size_t, so a negative length cannot pass as
  // a large one. Bytes of the reply beyond the record's own length are ignored.
  if (length < 8 || length > size || static_cast<size_t>(length) < needed) {
    ReportErrorMessage(kWarning, "The reply is too short for this value", function, std::to_string(id));
    return false;
  }
  reply->length = static_cast<size_t>(length);
  return true;
}

// The string rule: the text at `offset` (ending at its zero byte or at the
// record's end) into a buffer of `size`.
int32_t CopyText(const Reply& reply, size_t offset, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return 0;
  const char* text = reinterpret_cast<const char*>(reply.block + offset);
  size_t available = reply.length > offset ? reply.length - offset : 0;
  // The search for the zero byte stops at the record's end, so a text without a terminator does
  // not run into memory behind it.
  size_t length = strnlen(text, available);
  // One byte is kept for the terminator: a 7-character text into a buffer of 5 gives 4 characters
  // and a zero byte, and 4 is returned. A cut text is not reported.
  size_t copied = std::min(length, static_cast<size_t>(size) - 1);
  std::memcpy(buffer, text, copied);
  buffer[copied] = '\0';
  return static_cast<int32_t>(copied);
}

template <typename T>
int32_t CopyValues(const Reply& reply, size_t offset, T* buffer, int32_t count) {
  // Leaving when the record ends at or before the offset also keeps the subtraction below from
  // wrapping around.
  if (!buffer || count <= 0 || reply.length <= offset) return 0;
  // The division drops an incomplete last value. With a record of 32 bytes, offset 12 and doubles,
  // 20 / 8 gives 2, so at most 2 are copied whatever count asks for.
  size_t n = std::min(static_cast<size_t>(count), (reply.length - offset) / sizeof(T));
  std::memcpy(buffer, reply.block + offset, n * sizeof(T));
  return static_cast<int32_t>(n);
}

}  // namespace

extern "C" {

// ---- Text -----------------------------------------------------------------------------------------

int32_t tvExecTxt(const char* commandText) {
  const char* function = "tvExecTxt";
  // A null command is sent as an empty one.
  std::string text = commandText ? commandText : "";
  if (ConnectionCheckFails(function)) return 0;
  std::vector<uint8_t> data(text.begin(), text.end());
  // The terminating zero byte is part of the data sent, so an empty command is still one byte
  // long.
  data.push_back(0);
  for (;;) {
    if (SendExecute(data)) return 1;
    ShowDdeErrorMessage(Session().instance.get());
    if (ReportErrorMessage(kWarning, "Cannot perform this transaction", function, text) != 1) return 0;
  }
}

namespace {

// The reply of a text request; `subjectInReport` names the item in the report.
char* QueryText(const char* itemName, const char* function, bool subjectInReport, size_t* size) {
  std::string item = itemName ? itemName : "";
  if (ConnectionCheckFails(function)) return nullptr;
  std::vector<uint8_t> reply;
  for (;;) {
    if (item.size() > dde::kMaxNameLength) {
      if (ReportError(kFatal, "Cannot create string handle", function) == 1) continue;
      return nullptr;
    }
    if (SendRequest(item, dde::CF_TEXT, &reply)) break;
    ShowDdeErrorMessage(Session().instance.get());
    int32_t answer = subjectInReport
                         ? ReportErrorMessage(kWarning, "Cannot perform this transaction", function, item)
                         : ReportError(kWarning, "Cannot perform this transaction", function);
    if (answer != 1) return nullptr;
  }
  // One zero byte more than the reply, so that a reply without its
  // terminator is still a text.
  char* block = nullptr;
  while (!(block = static_cast<char*>(tvAlloc(static_cast<int32_t>(reply.size() + 1)))))
    if (ReportError(kFatal, "Cannot allocate memory", function) != 1) return nullptr;
  if (!reply.empty()) std::memcpy(block, reply.data(), reply.size());
  block[reply.size()] = '\0';
  *size = reply.size();
  return block;
}

}  // namespace

char* tvQueryTxt(const char* itemName) {
  size_t size = 0;
  return QueryText(itemName, "tvQueryTxt", false, &size);
}

char* tbQueryTxt(const char* itemName) {
  size_t size = 0;
  char* copy = QueryText(itemName, "tbQueryTxt", true, &size);
  if (!copy) return nullptr;
  // The length stops at the first zero byte, or at the reply's end if there is none: a reply of
  // "42" and its zero byte has size 3 but gives a string of length 2.
  char* text = MakeAutomationString(copy, strnlen(copy, size));
  // The plain copy was only an intermediate; the caller receives and frees the automation string
  // alone.
  tvFree(copy);
  return text;
}

// ---- Binary: generic ------------------------------------------------------------------------------

void* tvQueryBin(int32_t id, int32_t i, int32_t j, int32_t* size) {
  if (ConnectionCheckFails("tvQueryBin")) return nullptr;
  char item[64];
  // The id is written in hexadecimal and the indices in decimal: id 26 gives "1a", with i = 3 "1a
  // (3)", with j = 2 as well "1a (3,2)". A zero i drops both indices, even when j is set. The
  // longest form takes 34 characters, well within the buffer.
  if (i == 0)
    std::snprintf(item, sizeof item, "%x", static_cast<unsigned>(id));
  else if (j == 0)
    std::snprintf(item, sizeof item, "%x (%d)", static_cast<unsigned>(id), i);
  else
    std::snprintf(item, sizeof item, "%x (%d,%d)", static_cast<unsigned>(id), i, j);
  int32_t got = 0;
  uint8_t* block = QueryBinData(item, &got);
  // On failure the caller's size is left unchanged; size may be null when it is not wanted.
  if (block && size) *size = got;
  return block;
}

// Builds a record without index words, so the value follows the id directly. The scalar, text and
// block setters all pass through here, and their failures are reported under this function's name.
int32_t tvExecBin(int32_t id, const void* data, int32_t count) {
  if (CountIsBad(count, "tvExecBin")) return 0;
  std::vector<uint8_t> record = Header(id);
  PutBytes(record, data, static_cast<size_t>(count));
  return ExecuteStatement(Statement(std::move(record)), "tvExecBin", "Cannot perform new this transaction");
}

// ---- Getters ----------------------------------------------------------------------------------------

int32_t tvGetInt(int32_t id) {
  // Zero is returned for a failure as well as for a stored zero; the return value alone does not
  // tell them apart. The other getters that return a value directly behave the same way.
  Reply r;
  return Fetch(id, 0, 0, 8 + kWord, "tvGetInt", &r) ? Word(r.block + 8) : 0;
}

double tvGetReal(int32_t id) {
  Reply r;
  return Fetch(id, 0, 0, 8 + kReal, "tvGetReal", &r) ? Real(r.block + 8) : 0.0;
}

int32_t tvGetStr(int32_t id, char* buffer, int32_t size) {
  // Requires only the 8 header bytes, so a record with nothing after them reads as an empty text.
  // If the fetch fails the buffer is not written, not even with a terminator.
  Reply r;
  return Fetch(id, 0, 0, 8, "tvGetStr", &r) ? CopyText(r, 8, buffer, size) : 0;
}

int32_t tvGetBlock(int32_t id, void* buffer, int32_t count) {
  Reply r;
  // Copying as uint8_t makes count and the result plain byte numbers.
  return Fetch(id, 0, 0, 8, "tvGetBlock", &r) ? CopyValues(r, 8, static_cast<uint8_t*>(buffer), count) : 0;
}

int32_t tvGetIntVec(int32_t id, int32_t* buffer, int32_t count) {
  Reply r;
  // The word at byte 8 is skipped and not passed to the caller. The result is the number of values
  // copied, which may be less than count.
  return Fetch(id, 0, 0, 12, "tvGetIntVec", &r) ? CopyValues(r, 12, buffer, count) : 0;
}

int32_t tvGetRealVec(int32_t id, double* buffer, int32_t count) {
  Reply r;
  return Fetch(id, 0, 0, 12, "tvGetRealVec", &r) ? CopyValues(r, 12, buffer, count) : 0;
}

int32_t tvGetIntArr(int32_t id, int32_t* buffer, int32_t count) {
  Reply r;
  // Values are copied as one flat run in the order the reply holds them; the two words at bytes 8
  // and 12 are skipped.
  return Fetch(id, 0, 0, 16, "tvGetIntArr", &r) ? CopyValues(r, 16, buffer, count) : 0;
}

int32_t tvGetRealArr(int32_t id, double* buffer, int32_t count) {
  Reply r;
  return Fetch(id, 0, 0, 16, "tvGetRealArr", &r) ? CopyValues(r, 16, buffer, count) : 0;
}

int32_t tvGetIntVecElm(int32_t id, int32_t i) {
  Reply r;
  // An i of 0 would request the bare id without an index, so an element number must not be zero.
  return Fetch(id, i, 0, 12 + kWord, "tvGetIntVecElm", &r) ? Word(r.block + 12) : 0;
}

double tvGetRealVecElm(int32_t id, int32_t i) {
  Reply r;
  return Fetch(id, i, 0, 12 + kReal, "tvGetRealVecElm", &r) ? Real(r.block + 12) : 0.0;
}

int32_t tvGetStrVecElm(int32_t id, int32_t i, char* buffer, int32_t size) {
  Reply r;
  return Fetch(id, i, 0, 12, "tvGetStrVecElm", &r) ? CopyText(r, 12, buffer, size) : 0;
}

int32_t tvGetRealVecXYZ(int32_t id, int32_t i, double* x, double* y, double* z) {
  Reply r;
  // All three reals are required at once, 12 + 24 = 36 bytes, so either every wanted coordinate is
  // written or none. A null pointer skips its coordinate.
  if (!Fetch(id, i, 0, 12 + 3 * kReal, "tvGetRealVecXYZ", &r)) return 0;
  if (x) *x = Real(r.block + 12);
  if (y) *y = Real(r.block + 20);
  if (z) *z = Real(r.block + 28);
  return 1;
}

int32_t tvGetIntArrElm(int32_t id, int32_t i, int32_t j) {
  Reply r;
  return Fetch(id, i, j, 16 + kWord, "tvGetIntArrElm", &r) ? Word(r.block + 16) : 0;
}

double tvGetRealArrElm(int32_t id, int32_t i, int32_t j) {
  Reply r;
  return Fetch(id, i, j, 16 + kReal, "tvGetRealArrElm", &r) ? Real(r.block + 16) : 0.0;
}

int32_t tvGetStrArrElm(int32_t id, int32_t i, int32_t j, char* buffer, int32_t size) {
  Reply r;
  return Fetch(id, i, j, 16, "tvGetStrArrElm", &r) ? CopyText(r, 16, buffer, size) : 0;
}

int32_t tvGetRealArrXYZ(int32_t id, int32_t i, int32_t j, double* x, double* y, double* z) {
  Reply r;
  // Needs 16 + 24 = 40 bytes, as two index words precede the reals. A zero j would shorten the
  // request to the form with one index.
  if (!Fetch(id, i, j, 16 + 3 * kReal, "tvGetRealArrXYZ", &r)) return 0;
  if (x) *x = Real(r.block + 16);
  if (y) *y = Real(r.block + 24);
  if (z) *z = Real(r.block + 32);
  return 1;
}

// ---- Setters ------------------------------------------------------------------------------------------

int32_t tvSetInt(int32_t id, int32_t value) { return tvExecBin(id, &value, 4); }
int32_t tvSetReal(int32_t id, double value) { return tvExecBin(id, &value, 8); }

int32_t tvSetStr(int32_t id, const char* text) {
  std::string value = text ? text : "";
  // The zero byte is sent too: "ab" goes out as 3 bytes, and a null text as a single zero byte.
  return tvExecBin(id, value.c_str(), static_cast<int32_t>(value.size() + 1));
}

int32_t tvSetBlock(int32_t id, const void* data, int32_t count) { return tvExecBin(id, data, count); }

int32_t tvSetIntVec(int32_t id, const int32_t* values, int32_t count) {
  if (CountIsBad(count, "_SetVecData")) return 0;
  // SetWhole takes bytes, not elements, so the count is multiplied here; the cast comes first so
  // that the product is formed in size_t.
  return SetWhole(id, 1, values, static_cast<size_t>(count) * kWord);
}

int32_t tvSetRealVec(int32_t id, const double* values, int32_t count) {
  if (CountIsBad(count, "_SetVecData")) return 0;
  return SetWhole(id, 1, values, static_cast<size_t>(count) * kReal);
}

int32_t tvSetIntArr(int32_t id, const int32_t* values, int32_t count) {
  if (CountIsBad(count, "_SetVecData")) return 0;
  return SetWhole(id, 2, values, static_cast<size_t>(count) * kWord);
}

int32_t tvSetRealArr(int32_t id, const double* values, int32_t count) {
  if (CountIsBad(count, "_SetVecData")) return 0;
  return SetWhole(id, 2, values, static_cast<size_t>(count) * kReal);
}

int32_t tvSetIntVecElm(int32_t id, int32_t i, int32_t value) {
  std::vector<uint8_t> record = Header(id);
  // The index must follow the id and precede the value. It goes out unchanged, and -1 would give
  // the same record as tvSetIntVec with one value.
  PutWord(record, i);
  PutWord(record, value);
  return ExcBinData(std::move(record));
}

int32_t tvSetRealVecElm(int32_t id, int32_t i, double value) {
  std::vector<uint8_t> record = Header(id);
  PutWord(record, i);
  PutReal(record, value);
  return ExcBinData(std::move(record));
}

int32_t tvSetStrVecElm(int32_t id, int32_t i, const char* text) {
  std::vector<uint8_t> record = Header(id);
  PutWord(record, i);
  std::string value = text ? text : "";
  // Includes the terminator, as tvSetStr does.
  PutBytes(record, value.c_str(), value.size() + 1);
  return ExcBinData(std::move(record));
}

int32_t tvSetRealVecXYZ(int32_t id, int32_t i, double x, double y, double z) {
  std::vector<uint8_t> record = Header(id);
  PutWord(record, i);
  // Written in the order x, y, z, which puts them at record bytes 12, 20 and 28, where
  // tvGetRealVecXYZ reads them in a reply.
  PutReal(record, x);
  PutReal(record, y);
  PutReal(record, z);
  return ExcBinData(std::move(record));
}

int32_t tvSetIntArrElm(int32_t id, int32_t i, int32_t j, int32_t value) {
  std::vector<uint8_t> record = Header(id);
  // Both index words are needed, i before j, to bring the value to byte 16; with one word the
  // record would have the vector layout.
  PutWord(record, i);
  PutWord(record, j);
  PutWord(record, value);
  return ExcBinData(std::move(record));
}

int32_t tvSetRealArrElm(int32_t id, int32_t i, int32_t j, double value) {
  std::vector<uint8_t> record = Header(id);
  PutWord(record, i);
  PutWord(record, j);
  PutReal(record, value);
  return ExcBinData(std::move(record));
}

int32_t tvSetStrArrElm(int32_t id, int32_t i, int32_t j, const char* text) {
  std::vector<uint8_t> record = Header(id);
  PutWord(record, i);
  PutWord(record, j);
  std::string value = text ? text : "";
  PutBytes(record, value.c_str(), value.size() + 1);
  return ExcBinData(std::move(record));
}

int32_t tvSetRealArrXYZ(int32_t id, int32_t i, int32_t j, double x, double y, double z) {
  std::vector<uint8_t> record = Header(id);
  PutWord(record, i);
  PutWord(record, j);
  // The three reals start at record bytes 16, 24 and 32, the offsets tvGetRealArrXYZ uses.
  PutReal(record, x);
  PutReal(record, y);
  PutReal(record, z);
  return ExcBinData(std::move(record));
}

}  // extern "C"
