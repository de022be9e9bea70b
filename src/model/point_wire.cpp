/*
 * Packs a point record into one string of bytes and rebuilds it on the other side. point_to_bytes
 * appends the fields through a ByteWriter, and point_from_bytes takes them off through a
 * ByteReader in the same order. No tag marks a field, so a change to one function needs the same
 * change in the other.
 */
#include "model/point_wire.hpp"

#include <cstring>
#include <stdexcept>

namespace lumband {

namespace {

class ByteWriter {
 public:
  void i32(std::int32_t v) { raw(&v, sizeof v); }
  void doubles(const std::vector<double>& v) {
    i32(static_cast<std::int32_t>(v.size()));
    raw(v.data(), sizeof(double) * v.size());
  }
  void text(const std::string& t) {
    i32(static_cast<std::int32_t>(t.size()));
    raw(t.data(), t.size());
  }
  std::string take() { return std::move(buf_); }

 private:
  void raw(const void* p, std::size_t n) {
    // The data pointer of an empty vector may be null, so nothing is appended for zero bytes.
    if (n) buf_.append(static_cast<const char*>(p), n);
  }
  std::string buf_;
};

// Holds a reference, so the string must outlive the reader.
class ByteReader {
 public:
  explicit ByteReader(const std::string& b) : buf_(b) {}
  std::int32_t i32() {
    std::int32_t v;
    raw(&v, sizeof v);
    return v;
  }
  std::vector<double> doubles() {
    std::vector<double> v(count());
    raw(v.data(), sizeof(double) * v.size());
    return v;
  }
  std::string text() {
    std::string t(count(), '\0');
    raw(t.data(), t.size());
    return t;
  }
  bool at_end() const { return at_ == buf_.size(); }

 private:
  std::size_t count() {
    const std::int32_t n = i32();
    // Tested before the cast, which would turn -1 into a huge size.
    if (n < 0) throw std::logic_error("point bytes: a negative length");
    return static_cast<std::size_t>(n);
  }
  void raw(void* p, std::size_t n) {
    // at_ never passes the size, so this subtraction cannot wrap, as at_ + n could.
    if (n > buf_.size() - at_) throw std::logic_error("point bytes: cut short");
    if (n) std::memcpy(p, buf_.data() + at_, n);
    at_ += n;
  }
  const std::string& buf_;
  std::size_t at_ = 0;
};

}  // namespace

// A default record takes 40 bytes: four integers and six zero lengths, 4 bytes each.
std::string point_to_bytes(const PointWire& p) {
  ByteWriter w;
  w.i32(p.nham);
  w.i32(p.ierr);
  w.i32(p.nkeep);
  w.doubles(p.bands);
  w.text(p.report);
  w.i32(static_cast<std::int32_t>(p.failure));
  w.text(p.failure_text);
  w.doubles(p.freq);
  w.doubles(p.mode);
  w.doubles(p.velocity);
  return w.take();
}

PointWire point_from_bytes(const std::string& bytes) {
  ByteReader in(bytes);
  PointWire p;
  p.nham = in.i32();
  p.ierr = in.i32();
  p.nkeep = in.i32();
  p.bands = in.doubles();
  p.report = in.text();
  const std::int32_t failure = in.i32();
  // The test relies on other being the highest enumerator.
  if (failure < 0 || failure > static_cast<std::int32_t>(PointWire::Failure::other))
    throw std::logic_error("point bytes: an unknown failure kind");
  p.failure = static_cast<PointWire::Failure>(failure);
  p.failure_text = in.text();
  p.freq = in.doubles();
  p.mode = in.doubles();
  p.velocity = in.doubles();
  // Bytes left over are a message of another layout.
  if (!in.at_end()) throw std::logic_error("point bytes: longer than a point");
  return p;
}

}  // namespace lumband
