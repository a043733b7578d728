#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// A broken property ends the run with a message, so libFuzzer saves the input and the replay
// test fails.
#define HALCYRA_FUZZ_CHECK(condition, message)                                                     \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n%s\n", __FILE__, __LINE__, #condition,  \
                         std::string(message).c_str());                                            \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace halcyra::fuzz {

// Takes the input apart front to back; whatever is missing reads as zero or empty.
class InputReader {
public:
    InputReader(const unsigned char* data, std::size_t size)
        : data_(reinterpret_cast<const char*>(data)), size_(size) {}

    unsigned char byte() { return at_ < size_ ? static_cast<unsigned char>(data_[at_++]) : 0; }
    std::uint64_t number(int bytes) {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            value = (value << 8) | byte();
        }
        return value;
    }
    // Up to the next NUL byte (dropped), or the rest.
    std::string text() {
        std::string out;
        while (at_ < size_ && data_[at_] != '\0') {
            out += data_[at_++];
        }
        if (at_ < size_) {
            ++at_;
        }
        return out;
    }
    std::string rest() {
        std::string out(data_ + at_, size_ - at_);
        at_ = size_;
        return out;
    }
    bool atEnd() const { return at_ >= size_; }

private:
    const char* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace halcyra::fuzz
