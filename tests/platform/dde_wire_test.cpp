// Frames of conversations: every kind survives encoding and decoding, and
// damaged frames are refused with a sentence that names the fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dde/formats.h"
#include "platform/dde/wire.h"

namespace {

using platform::dde::wire::DecodeBody;
using platform::dde::wire::DecodeHeader;
using platform::dde::wire::Encode;
using platform::dde::wire::Frame;
using platform::dde::wire::FrameHeader;
using platform::dde::wire::FrameKind;
using platform::dde::wire::kHeaderSize;
using platform::dde::wire::kMaxBody;

bool Decode(const std::vector<uint8_t>& bytes, Frame* frame, std::string* error) {
  if (bytes.size() < kHeaderSize) {
    *error = "short";
    return false;
  }
  FrameHeader header;
  if (!DecodeHeader(bytes.data(), &header, error)) return false;
  if (bytes.size() - kHeaderSize != header.bodyLength) {
    *error = "length mismatch in test bytes";
    return false;
  }
  return DecodeBody(header, bytes.data() + kHeaderSize, frame, error);
}

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(DdeWire, EveryKindRoundTrips) {
  uint32_t binary = platform::dde::RegisterFormat("Quelmar Binary");
  std::vector<Frame> frames;
  Frame f;
  f.kind = FrameKind::Connect;
  f.version = 1;
  f.token = 0x0123456789ABCDEFull;
  f.service = "Quelmar";
  f.topic = "DevuRuvido-1f2e";
  frames.push_back(f);
  f = Frame{};
  f.kind = FrameKind::ConnectReply;
  f.status = 1;
  frames.push_back(f);
  f = Frame{};
  f.kind = FrameKind::Execute;
  f.transaction = 7;
  f.formatNumber = binary;
  f.formatName = "Quelmar Binary";
  f.hasData = true;
  f.data = {'[', 'a', ']', 0};
  frames.push_back(f);
  f = Frame{};
  f.kind = FrameKind::Request;
  f.transaction = 8;
  f.item = "6000 (3,2)";
  f.formatNumber = platform::dde::CF_TEXT;
  frames.push_back(f);
  f.kind = FrameKind::AdviseStart;
  f.flags = platform::dde::wire::kFlagNoData;
  frames.push_back(f);
  f.kind = FrameKind::AdviseStop;
  f.flags = 0;
  frames.push_back(f);
  f = Frame{};
  f.kind = FrameKind::Poke;
  f.item = "engine";
  f.formatNumber = 1;
  f.hasData = true;
  f.data = std::vector<uint8_t>(20, 9);
  frames.push_back(f);
  f = Frame{};
  f.kind = FrameKind::Reply;
  f.transaction = 0xFFFFFFFF;
  f.status = 0x8000;
  f.hasData = true;
  f.data = {};
  frames.push_back(f);
  f.hasData = false;
  frames.push_back(f);
  f = Frame{};
  f.kind = FrameKind::AdviseData;
  f.item = "backend-active";
  f.formatNumber = 1;
  f.hasData = true;
  f.data = {'t', 'r', 'u', 'e', 0};
  frames.push_back(f);

  for (const Frame& original : frames) {
    SCOPED_TRACE(platform::dde::wire::FrameKindName(static_cast<uint16_t>(original.kind)));
    std::vector<uint8_t> bytes = Encode(original);
    Frame back;
    std::string error;
    ASSERT_TRUE(Decode(bytes, &back, &error)) << error;
    EXPECT_EQ(back.kind, original.kind);
    EXPECT_EQ(back.flags, original.flags);
    EXPECT_EQ(back.transaction, original.transaction);
    EXPECT_EQ(back.version, original.version);
    EXPECT_EQ(back.token, original.token);
    EXPECT_EQ(back.service, original.service);
    EXPECT_EQ(back.topic, original.topic);
    EXPECT_EQ(back.status, original.status);
    EXPECT_EQ(back.item, original.item);
    EXPECT_EQ(back.formatNumber, original.formatNumber);
    EXPECT_EQ(back.formatName, original.formatName);
    EXPECT_EQ(back.hasData, original.hasData);
    EXPECT_EQ(back.data, original.data);
  }
}

TEST(DdeWire, HeaderIsLittleEndianWithFixedOffsets) {
  Frame f;
  f.kind = FrameKind::Reply;
  f.transaction = 0x01020304;
  f.status = 0x8000;
  std::vector<uint8_t> bytes = Encode(f);
  ASSERT_EQ(bytes.size(), kHeaderSize + 5);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16),
            (std::vector<uint8_t>{'Q', 'D', 'D', 'E', 5, 0, 0, 0, 8, 0, 0, 0, 4, 3, 2, 1}));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.end()), (std::vector<uint8_t>{0, 0x80, 0, 0, 0}));
}

TEST(DdeWire, DamagedFramesAreRefusedWithTheirFault) {
  Frame request;
  request.kind = FrameKind::Request;
  request.item = "atom-count";
  request.formatNumber = 1;
  const std::vector<uint8_t> good = Encode(request);  // header, u16 10, item, u32 1, u16 0

  Frame execute;
  execute.kind = FrameKind::Execute;
  execute.formatNumber = 1;
  execute.hasData = true;
  execute.data = {'x'};
  const std::vector<uint8_t> goodExecute = Encode(execute);  // header, u32 1, u16 0, u32 1, 'x'

  Frame reply;
  reply.kind = FrameKind::Reply;
  reply.hasData = false;
  const std::vector<uint8_t> goodReply = Encode(reply);  // header, u32 0, u8 0

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* fault;
  };
  std::vector<Case> cases;
  {
    auto b = good;
    b[0] = 'X';
    cases.push_back({"foreign magic", b, "magic"});
  }
  {
    auto b = good;
    b[8] = 42;
    cases.push_back({"unknown kind", b, "unknown frame kind 42"});
  }
  {
    auto b = good;
    PutU32(b, 4, kMaxBody + 1);
    cases.push_back({"over-long length", std::vector<uint8_t>(b.begin(), b.begin() + kHeaderSize), "at most"});
  }
  {
    auto b = good;
    b.resize(kHeaderSize + 6);
    PutU32(b, 4, 6);
    cases.push_back({"body ends inside the item", b, "ends inside the item name"});
  }
  {
    std::vector<uint8_t> b(kHeaderSize + 2 + 300 + 6, 'a');
    std::copy(good.begin(), good.begin() + kHeaderSize, b.begin());
    PutU32(b, 4, 2 + 300 + 6);
    b[kHeaderSize] = 300 & 0xFF;
    b[kHeaderSize + 1] = 300 >> 8;
    cases.push_back({"item of 300 bytes", b, "300 bytes long"});
  }
  {
    auto b = good;
    b[kHeaderSize + 2 + 3] = 0;
    cases.push_back({"zero byte in the item", b, "zero byte"});
  }
  {
    auto b = goodExecute;
    PutU32(b, kHeaderSize + 6, 1000);
    cases.push_back({"data length beyond the frame", b, "exceeds"});
  }
  {
    auto b = good;
    b.push_back(0);
    PutU32(b, 4, static_cast<uint32_t>(b.size() - kHeaderSize));
    cases.push_back({"trailing bytes", b, "follow the last field"});
  }
  {
    auto b = good;
    PutU32(b, kHeaderSize + 2 + 10, 0xC001);
    cases.push_back({"registered format without name", b, "without its name"});
  }
  {
    auto b = goodReply;
    b.back() = 7;
    cases.push_back({"data flag neither 0 nor 1", b, "data flag is 7"});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame frame;
    std::string error;
    EXPECT_FALSE(Decode(c.bytes, &frame, &error));
    EXPECT_NE(error.find(c.fault), std::string::npos) << error;
  }
}

TEST(DdeFormats, RegisteredNamesKeepTheirNumberWhateverTheCase) {
  uint32_t binary = platform::dde::RegisterFormat("Quelmar Binary");
  EXPECT_GE(binary, platform::dde::kFirstRegisteredFormat);
  EXPECT_EQ(platform::dde::RegisterFormat("QUELMAR BINARY"), binary);
  EXPECT_EQ(platform::dde::FormatName(binary), "Quelmar Binary");
  EXPECT_NE(platform::dde::RegisterFormat("Quelmar Engine"), binary);
  EXPECT_EQ(platform::dde::RegisterFormat(""), 0u);
  EXPECT_EQ(platform::dde::RegisterFormat(std::string(256, 'a')), 0u);
  EXPECT_EQ(platform::dde::FormatName(platform::dde::CF_TEXT), "");
  EXPECT_EQ(platform::dde::FormatName(0xFFFF), "");
}

}  // namespace
