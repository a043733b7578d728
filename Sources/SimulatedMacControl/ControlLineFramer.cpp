/*
 * Cuts a byte stream into request lines with two offsets into one string: what lies before start_
 * is already taken, and from there to scanned_ no line feed is left to find. append() only stores
 * bytes, while next() does the cutting, the length check and the freeing, so the buffer shrinks
 * only as next() is called. Once refused_ is set, it stays set.
 */
#include "SimulatedMacControl/ControlLineFramer.h"

namespace halcyra::sim {

namespace {

bool isBlank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

} // namespace

void ControlLineFramer::append(std::string_view bytes) {
    if (!refused_ && !finished_) {
        buffer_.append(bytes);
    }
}

void ControlLineFramer::finish() {
    finished_ = true;
}

bool ControlLineFramer::hasLine() {
    if (refused_) {
        return false;
    }
    const auto end = buffer_.find('\n', scanned_);
    if (end != std::string::npos) {
        return true;
    }
    // Remembers how far the search got, so a long line arriving in many pieces is not searched
    // from its start each time.
    scanned_ = buffer_.size();
    return unfinishedLineIsDue(buffer_.size() - start_);
}

// With a limit of 4, an unfinished "abcd" plus a carriage return is 5 bytes and may still fit; 6
// bytes are over even after one is dropped.
bool ControlLineFramer::unfinishedLineIsDue(std::size_t length) const {
    // Even a carriage return next could not bring an unfinished line this long under the limit.
    return (finished_ && length > 0) || length > maxLineBytes_ + 1;
}

std::optional<std::string> ControlLineFramer::next() {
    while (!refused_) {
        const auto end = buffer_.find('\n', scanned_);
        std::string_view line(buffer_);
        if (end != std::string::npos) {
            line = line.substr(start_, end - start_);
            start_ = end + 1;
        } else {
            if (!unfinishedLineIsDue(buffer_.size() - start_)) {
                scanned_ = buffer_.size();
                compact();
                return std::nullopt;
            }
            line = line.substr(start_);
            start_ = buffer_.size();
        }
        scanned_ = start_;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.size() > maxLineBytes_) {
            refused_ = true;
            buffer_.clear();
            buffer_.shrink_to_fit();
            start_ = scanned_ = 0;
            return std::nullopt;
        }
        if (!isBlank(line)) {
            // Copied before compact(), which may erase the bytes that line points into.
            std::string taken(line);
            compact();
            return taken;
        }
    }
    return std::nullopt;
}

void ControlLineFramer::compact() {
    // Dropping taken lines only now and then keeps many short lines from costing a copy each.
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = scanned_ = 0;
    } else if (start_ > 4096 && start_ > buffer_.size() / 2) {
        buffer_.erase(0, start_);
        scanned_ -= start_;
        start_ = 0;
    }
}

} // namespace halcyra::sim
