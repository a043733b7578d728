#pragma once

#include "SimulatedMacControl/ControlProtocol.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace halcyra::sim {

// Turns the bytes of one connection, as they arrive in pieces of any size, into request lines:
// each line without its line feed and a carriage return before it, blank lines (spaces and tabs
// only) skipped, and a last line that the stream ends without a line feed (see finish). A line
// longer than the limit is not handed on: from it on the framer is refused() and drops whatever
// comes, since the rest of the stream can no longer be told apart into lines. What it keeps is
// the lines not yet taken and one unfinished line of at most about the limit.
class ControlLineFramer {
public:
    explicit ControlLineFramer(std::size_t maxLineBytes = ControlProtocol::maxLineBytes)
        : maxLineBytes_(maxLineBytes) {}

    // Received bytes; nothing once refused or finished.
    void append(std::string_view bytes);
    // The stream ended: what is left after the last line feed is a line of its own.
    void finish();

    // The next line, in the order received; nothing until one is complete, and nothing more
    // once a line over the limit is next.
    std::optional<std::string> next();
    // Whether a complete line waits to be taken by next() (or refused() is due).
    bool hasLine();
    // A line over the limit came after every line next() has handed on.
    bool refused() const { return refused_; }

private:
    // Whether an unfinished line of `length` bytes is to be handed on (or refused) as it is.
    bool unfinishedLineIsDue(std::size_t length) const;
    void compact();

    std::size_t maxLineBytes_;
    std::string buffer_;
    std::size_t start_ = 0;   // where the first line not yet taken begins
    std::size_t scanned_ = 0; // up to here, past start_, there is no line feed
    bool finished_ = false;
    bool refused_ = false;
};

} // namespace halcyra::sim
