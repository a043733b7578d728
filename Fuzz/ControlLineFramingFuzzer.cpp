// The control socket's line framing, fed a stream in pieces of any size as the socket hands them
// over: the lines that come out are those of the stream, each once and in order, however it was
// cut up; none is longer than the limit, and a line over the limit stops the framing there.
#include "Fuzz/FuzzCheck.h"
#include "SimulatedMacControl/ControlLineFramer.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

using halcyra::sim::ControlLineFramer;

struct Framed {
    std::vector<std::string> lines;
    bool refused = false;
};

// What framing must give: the stream split at every line feed, as if it came whole.
Framed expected(std::string_view stream, std::size_t limit) {
    Framed out;
    while (!stream.empty()) {
        const auto end = stream.find('\n');
        std::string_view line = stream.substr(0, end);
        stream = end == std::string_view::npos ? std::string_view() : stream.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.size() > limit) {
            out.refused = true;
            break;
        }
        if (line.find_first_not_of(" \t") != std::string_view::npos) {
            out.lines.emplace_back(line);
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    halcyra::fuzz::InputReader input(data, size);
    // A small limit, so that short inputs reach it too.
    const std::size_t limit = 1 + input.byte() % 64;
    const unsigned char seed = input.byte();
    const std::string stream = input.rest();

    ControlLineFramer framer(limit);
    Framed got;
    const auto take = [&] {
        while (auto line = framer.next()) {
            HALCYRA_FUZZ_CHECK(line->size() <= limit, *line);
            HALCYRA_FUZZ_CHECK(line->find('\n') == std::string::npos, *line);
            got.lines.push_back(std::move(*line));
        }
    };
    // Pieces of 1 to 16 bytes, their sizes drawn from the seed byte.
    std::size_t at = 0;
    unsigned state = seed;
    while (at < stream.size()) {
        state = state * 1103515245u + 12345u;
        const std::size_t piece = 1 + (state >> 16) % 16;
        framer.append(std::string_view(stream).substr(at, piece));
        at += piece;
        if (state & 0x100) {
            take();
        }
        HALCYRA_FUZZ_CHECK(!framer.refused() || !framer.hasLine(), stream);
    }
    framer.finish();
    take();
    got.refused = framer.refused();

    const Framed want = expected(stream, limit);
    HALCYRA_FUZZ_CHECK(got.refused == want.refused, stream);
    HALCYRA_FUZZ_CHECK(got.lines == want.lines, stream);
    return 0;
}
