/*
 * Turns a Frame into bytes and back: a fixed header with magic, body length, kind, flags and
 * transaction id, then a body whose fields depend on the kind. Encode writes the body first,
 * because the header carries its length. On the way in, DecodeHeader comes first; its result tells
 * how many body bytes DecodeBody needs and how to read them. Encode and DecodeBody must list the
 * fields of each kind in the same order, since nothing in the bytes names a field.
 */
#include "platform/dde/wire.h"

#include <cstring>

#include "platform/dde/formats.h"

namespace platform::dde::wire {
namespace {

// Appends fields to a growing vector. Numbers go low byte first by shifting, so the result does
// not depend on the machine's byte order: U16(0x1234) appends 0x34, then 0x12.
class Writer {
 public:
  void U8(uint8_t value) { bytes_.push_back(value); }
  void U16(uint16_t value) {
    for (int i = 0; i < 2; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  void U32(uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  void U64(uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  // Writes a 16-bit length and then the bytes without a terminator: "abc" becomes 03 00 61 62 63.
  // Reader::Str takes at most kMaxName bytes, so longer text does not survive the round trip.
  void Str(const std::string& text) {
    U16(static_cast<uint16_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
  }
  void Format(uint32_t number, const std::string& name) {
    U32(number);
    Str(name);
  }
  void Data(const std::vector<uint8_t>& data) {
    U32(static_cast<uint32_t>(data.size()));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
  }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Walks over a buffer it does not own, which must outlive it. pos_ never passes size_, because the
// bytes left are checked before each step forward. Every read returns false on a fault, so reads
// chained with && stop at the first one.
class Reader {
 public:
  Reader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

  bool U8(uint8_t* value, const char* field) {
    if (!Need(1, field)) return false;
    *value = bytes_[pos_++];
    return true;
  }
  bool U16(uint16_t* value, const char* field) {
    if (!Need(2, field)) return false;
    *value = static_cast<uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
    pos_ += 2;
    return true;
  }
  bool U32(uint32_t* value, const char* field) {
    if (!Need(4, field)) return false;
    uint32_t v = 0;
    // Starts at the highest byte, which comes last: 78 56 34 12 gives 0x12345678.
    for (int i = 3; i >= 0; --i) v = (v << 8) | bytes_[pos_ + static_cast<size_t>(i)];
    *value = v;
    pos_ += 4;
    return true;
  }
  bool U64(uint64_t* value, const char* field) {
    if (!Need(8, field)) return false;
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | bytes_[pos_ + static_cast<size_t>(i)];
    *value = v;
    pos_ += 8;
    return true;
  }
  bool Str(std::string* text, const char* field) {
    uint16_t length = 0;
    if (!U16(&length, field)) return false;
    if (length > kMaxName) return Fail(std::string(field) + " is " + std::to_string(length) +
                                       " bytes long; at most " + std::to_string(kMaxName) + " are allowed");
    if (!Need(length, field)) return false;
    text->assign(reinterpret_cast<const char*>(bytes_ + pos_), length);
    pos_ += length;
    // A zero byte would cut the name short wherever it is used as a C string.
    if (text->find('\0') != std::string::npos) return Fail(std::string(field) + " holds a zero byte");
    return true;
  }
  // The name must be present exactly when the number is kFirstRegisteredFormat or above; both
  // mismatches are faults.
  bool Format(uint32_t* number, std::string* name) {
    if (!U32(number, "the format")) return false;
    if (!Str(name, "the format name")) return false;
    bool registered = *number >= kFirstRegisteredFormat;
    if (registered && name->empty()) return Fail("a registered format comes without its name");
    if (!registered && !name->empty()) return Fail("a standard format comes with a name");
    return true;
  }
  bool Data(std::vector<uint8_t>* data) {
    uint32_t length = 0;
    if (!U32(&length, "the data length")) return false;
    // Tested before the copy, so a false length cannot cause a huge allocation or a read past the
    // end. A length of zero is valid and gives empty data.
    if (length > size_ - pos_)
      return Fail("the data length " + std::to_string(length) + " exceeds the " + std::to_string(size_ - pos_) +
                  " bytes left in the frame");
    data->assign(bytes_ + pos_, bytes_ + pos_ + length);
    pos_ += length;
    return true;
  }
  bool HasDataFlag(bool* hasData) {
    uint8_t flag = 0;
    if (!U8(&flag, "the data flag")) return false;
    if (flag > 1) return Fail("the data flag is " + std::to_string(flag) + ", not 0 or 1");
    *hasData = flag == 1;
    return true;
  }
  bool End() {
    if (pos_ != size_) return Fail(std::to_string(size_ - pos_) + " bytes follow the last field");
    return true;
  }
  const std::string& Error() const { return error_; }

 private:
  // Compares with the bytes left instead of adding count to pos_, so the test cannot overflow.
  bool Need(size_t count, const char* field) {
    if (size_ - pos_ < count) return Fail(std::string("the frame ends inside ") + field);
    return true;
  }
  // Returns false so that callers can return its result directly. The first message stays, since
  // it names the original fault.
  bool Fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
    return false;
  }

  const uint8_t* bytes_;
  size_t size_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

std::vector<uint8_t> Encode(const Frame& frame) {
  Writer body;
  switch (frame.kind) {
    case FrameKind::Connect:
      body.U32(frame.version);
      body.U64(frame.token);
      body.Str(frame.service);
      body.Str(frame.topic);
      break;
    case FrameKind::ConnectReply:
      body.U32(frame.status);
      break;
    case FrameKind::Execute:
      body.Format(frame.formatNumber, frame.formatName);
      body.Data(frame.data);
      break;
    // These kinds carry no data. A request for item "A1" in a standard format has a body of 2 + 2
    // + 4 + 2 = 10 bytes.
    case FrameKind::Request:
    case FrameKind::AdviseStart:
    case FrameKind::AdviseStop:
      body.Str(frame.item);
      body.Format(frame.formatNumber, frame.formatName);
      break;
    case FrameKind::Poke:
      body.Str(frame.item);
      body.Format(frame.formatNumber, frame.formatName);
      body.Data(frame.data);
      break;
    case FrameKind::Reply:
      body.U32(frame.status);
      // The flag tells missing data from empty data: a reply without data has a body of 5 bytes,
      // one with empty data 9, because the zero length is still written.
      body.U8(frame.hasData ? 1 : 0);
      if (frame.hasData) body.Data(frame.data);
      break;
    case FrameKind::AdviseData:
      body.Str(frame.item);
      body.Format(frame.formatNumber, frame.formatName);
      body.U8(frame.hasData ? 1 : 0);
      if (frame.hasData) body.Data(frame.data);
      break;
  }
  Writer out;
  out.U32(kMagic);
  // Counts the body alone, without the header.
  out.U32(static_cast<uint32_t>(body.Bytes().size()));
  out.U16(static_cast<uint16_t>(frame.kind));
  out.U16(frame.flags);
  out.U32(frame.transaction);
  std::vector<uint8_t>& bytes = out.Bytes();
  bytes.insert(bytes.end(), body.Bytes().begin(), body.Bytes().end());
  // The name is a reference to the writer's vector, so without the move the return would copy the
  // whole frame.
  return std::move(bytes);
}

// The caller must supply kHeaderSize bytes; no length is passed to check this. The header is
// stored only on success, and error may be null.
bool DecodeHeader(const uint8_t* bytes, FrameHeader* header, std::string* error) {
  Reader reader(bytes, kHeaderSize);
  FrameHeader h;
  // The results of these reads are ignored, which relies on kHeaderSize covering the 16 bytes of
  // the five fields.
  reader.U32(&h.magic, "the magic");
  reader.U32(&h.bodyLength, "the length");
  reader.U16(&h.kind, "the kind");
  reader.U16(&h.flags, "the flags");
  reader.U32(&h.transaction, "the transaction id");
  if (h.magic != kMagic) {
    if (error) *error = "the frame does not begin with the conversation magic (damaged or foreign data)";
    return false;
  }
  if (h.kind < 1 || h.kind > kLastFrameKind) {
    if (error) *error = "unknown frame kind " + std::to_string(h.kind);
    return false;
  }
  // Refusing the length here lets a caller reject an oversized frame before it makes room for the
  // body.
  if (h.bodyLength > kMaxBody) {
    if (error)
      *error = "a " + std::string(FrameKindName(h.kind)) + " frame announces " + std::to_string(h.bodyLength) +
               " bytes; at most " + std::to_string(kMaxBody) + " are allowed";
    return false;
  }
  *header = h;
  return true;
}

// Expects a header that passed DecodeHeader and a body of header.bodyLength bytes. Fields are read
// into a local frame and moved out at the end, so a damaged body leaves the caller's frame
// untouched.
bool DecodeBody(const FrameHeader& header, const uint8_t* body, Frame* frame, std::string* error) {
  Reader reader(body, header.bodyLength);
  Frame f;
  f.kind = static_cast<FrameKind>(header.kind);
  f.flags = header.flags;
  f.transaction = header.transaction;
  bool ok = true;
  switch (f.kind) {
    case FrameKind::Connect:
      ok = reader.U32(&f.version, "the protocol version") && reader.U64(&f.token, "the instance token") &&
           reader.Str(&f.service, "the service name") && reader.Str(&f.topic, "the topic name");
      break;
    case FrameKind::ConnectReply:
      ok = reader.U32(&f.status, "the answer");
      break;
    case FrameKind::Execute:
      ok = reader.Format(&f.formatNumber, &f.formatName) && reader.Data(&f.data);
      // No flag travels with this kind because data is always part of it, so the field is set
      // here, as it is for Poke.
      f.hasData = true;
      break;
    case FrameKind::Request:
    case FrameKind::AdviseStart:
    case FrameKind::AdviseStop:
      ok = reader.Str(&f.item, "the item name") && reader.Format(&f.formatNumber, &f.formatName);
      break;
    case FrameKind::Poke:
      ok = reader.Str(&f.item, "the item name") && reader.Format(&f.formatNumber, &f.formatName) &&
           reader.Data(&f.data);
      f.hasData = true;
      break;
    case FrameKind::Reply:
      ok = reader.U32(&f.status, "the answer") && reader.HasDataFlag(&f.hasData) &&
           (!f.hasData || reader.Data(&f.data));
      break;
    case FrameKind::AdviseData:
      ok = reader.Str(&f.item, "the item name") && reader.Format(&f.formatNumber, &f.formatName) &&
           reader.HasDataFlag(&f.hasData) && (!f.hasData || reader.Data(&f.data));
      break;
  }
  // Left-over bytes are looked for only after every field was read, and they make the frame
  // damaged too.
  ok = ok && reader.End();
  if (!ok) {
    if (error) *error = std::string("damaged ") + FrameKindName(header.kind) + " frame: " + reader.Error();
    return false;
  }
  *frame = std::move(f);
  return true;
}

// Takes the raw number from the header, so it can also name kinds outside the known range. The
// numbers must stay in step with FrameKind.
const char* FrameKindName(uint16_t kind) {
  switch (kind) {
    case 1: return "connect";
    case 2: return "connect reply";
    case 3: return "execute";
    case 4: return "request";
    case 5: return "poke";
    case 6: return "advise start";
    case 7: return "advise stop";
    case 8: return "reply";
    case 9: return "advise data";
    default: return "unknown";
  }
}

}  // namespace platform::dde::wire
