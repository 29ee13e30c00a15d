// SPDX-License-Identifier: MIT
// Reads typed values off a fuzzer's byte string; past its end every value is
// zero, so a target never reads beyond the input.
#ifndef TALVEX_FUZZ_INPUT_H
#define TALVEX_FUZZ_INPUT_H

#include <cstdint>
#include <cstring>
#include <string>

class FuzzInput {
  public:
    FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    template <class T> T take() {
        T value{};
        const size_t n = sizeof(T) < remaining() ? sizeof(T) : remaining();
        if (n > 0) std::memcpy(&value, data_ + pos_, n);
        pos_ += n;
        return value;
    }
    // A text of up to max_len bytes (NULs end it early).
    std::string text(size_t max_len) {
        const size_t len = take<uint8_t>() % (max_len + 1);
        const size_t n = len < remaining() ? len : remaining();
        std::string s(reinterpret_cast<const char *>(data_ + pos_), n);
        pos_ += n;
        return s.substr(0, s.find('\0'));
    }
    size_t remaining() const { return size_ - pos_; }

  private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

#endif
