// Little-endian byte writing and reading of fixed-width values, the one way
// every record of the computation server's wire is laid out. A reader never
// reads past its buffer: a read beyond the end fails the reader and answers
// zero, and the caller checks `ok()` once at the end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace protocol::wire {

// Appends to a vector the caller owns, which must outlive the writer. Bytes already in it stay in
// front and are counted by `size()`.
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}

  void u8(uint8_t v) { out_.push_back(v); }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void u32(uint32_t v) {
    // Shifting the value instead of copying its memory gives the low byte first on any host:
    // 0x5A5A becomes 5A 5A 00 00, and -3, converted to unsigned first, becomes FD FF FF FF.
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void f64(double v) {
    uint64_t bits;
    // Copying the bit pattern keeps the double exact and avoids the undefined behaviour of reading
    // it through an integer pointer.
    std::memcpy(&bits, &v, 8);
    u64(bits);
  }
  void f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
  }
  void bytes(std::span<const uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
  void zeros(size_t n) { out_.insert(out_.end(), n, 0); }
  size_t size() const { return out_.size(); }

  // Typed field writers used by the record visitors.
  void field(const int32_t& v) { i32(v); }
  void field(const double& v) { f64(v); }
  template <size_t N>
  void field(const std::array<double, N>& v) {
    for (double d : v) f64(d);
  }
  template <size_t N>
  void field(const std::array<uint8_t, N>& v) {
    bytes(v);
  }
  template <size_t N>
  void field(const std::array<int32_t, N>& v) {
    for (int32_t d : v) i32(d);
  }

 private:
  std::vector<uint8_t>& out_;
};

// Walks a view of bytes it does not own, so the buffer must outlive the reader. Failure is sticky:
// after one refused read, later reads are refused too, even ones that would fit.
class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> in) : in_(in) {}

  bool ok() const { return ok_; }
  size_t position() const { return pos_; }
  size_t remaining() const { return ok_ ? in_.size() - pos_ : 0; }
  // True only if nothing failed and no byte is left over, so it catches both short and long input.
  bool atEnd() const { return ok_ && pos_ == in_.size(); }

  uint8_t u8() {
    if (!take(1)) return 0;
    return in_[pos_ - 1];
  }
  uint32_t u32() {
    if (!take(4)) return 0;
    uint32_t v = 0;
    // `take` has already moved the position past the value, hence the step back by four. Widening
    // each byte before the shift keeps a high byte of 0x80 or more out of a signed int's sign bit.
    for (int i = 0; i < 4; ++i) v |= uint32_t(in_[pos_ - 4 + i]) << (8 * i);
    return v;
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  uint64_t u64() {
    if (!take(8)) return 0;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(in_[pos_ - 8 + i]) << (8 * i);
    return v;
  }
  int64_t i64() { return static_cast<int64_t>(u64()); }
  double f64() {
    uint64_t bits = u64();
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }
  float f32() {
    uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  std::span<const uint8_t> bytes(size_t n) {
    if (!take(n)) return {};
    // The result points into the input buffer; nothing is copied.
    return in_.subspan(pos_ - n, n);
  }
  void skip(size_t n) { take(n); }
  void fail() { ok_ = false; }

  void field(int32_t& v) { v = i32(); }
  void field(double& v) { v = f64(); }
  template <size_t N>
  void field(std::array<double, N>& v) {
    for (double& d : v) d = f64();
  }
  template <size_t N>
  void field(std::array<uint8_t, N>& v) {
    auto b = bytes(N);
    // On a failed read the view is empty and the array keeps its old contents, unlike the numeric
    // fields, which become zero.
    if (b.size() == N) std::memcpy(v.data(), b.data(), N);
  }
  template <size_t N>
  void field(std::array<int32_t, N>& v) {
    for (int32_t& d : v) d = i32();
  }

 private:
  bool take(size_t n) {
    // `pos_` never exceeds the size, so the subtraction cannot wrap, while `pos_ + n` could for a
    // huge n. A refused read leaves the position where it was.
    if (!ok_ || n > in_.size() - pos_) {
      ok_ = false;
      return false;
    }
    pos_ += n;
    return true;
  }

  std::span<const uint8_t> in_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace protocol::wire
