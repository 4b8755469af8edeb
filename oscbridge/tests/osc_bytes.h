/*
 * Each method appends to one byte vector and returns the object, so a packet is written as a chain
 * in wire order. Nothing compares type tags with arguments, which is what lets a test break a
 * packet.
 */
#pragma once
// Builds OSC datagrams byte by byte, so that tests can write well-formed and broken packets alike.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace oscbridge::testing {

class Bytes {
 public:
  // Adds the terminating zero, then pads to a multiple of four: "/all" takes 4 + 1 bytes and is
  // padded to 8.
  Bytes& Str(std::string_view text) {
    data_.insert(data_.end(), text.begin(), text.end());
    data_.push_back(0);
    while (data_.size() % 4 != 0) data_.push_back(0);
    return *this;
  }
  Bytes& Raw(std::string_view text) {
    data_.insert(data_.end(), text.begin(), text.end());
    return *this;
  }
  // Highest byte first, as OSC wants it: 30 becomes 00 00 00 1E.
  Bytes& I32(std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) data_.push_back(static_cast<std::uint8_t>(v >> shift));
    return *this;
  }
  Bytes& I64(std::uint64_t v) {
    I32(static_cast<std::uint32_t>(v >> 32));
    return I32(static_cast<std::uint32_t>(v));
  }
  Bytes& F32(float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    return I32(v);
  }
  Bytes& F64(double d) {
    std::uint64_t v;
    std::memcpy(&v, &d, 8);
    return I64(v);
  }
  // A bundle element: its size, then its bytes.
  Bytes& Element(const Bytes& element) {
    I32(static_cast<std::uint32_t>(element.size()));
    data_.insert(data_.end(), element.data_.begin(), element.data_.end());
    return *this;
  }
  Bytes& Truncate(std::size_t size) {
    data_.resize(size);
    return *this;
  }
  std::size_t size() const { return data_.size(); }
  const std::vector<std::uint8_t>& data() const { return data_; }

 private:
  std::vector<std::uint8_t> data_;
};

// 16 bytes: the padded name, then the time tag that OSC reads as "immediately".
inline Bytes BundleHeader() { return Bytes().Str("#bundle").I64(1); }

}  // namespace oscbridge::testing
