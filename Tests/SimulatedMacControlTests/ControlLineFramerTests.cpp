/*
 * Checks how a stream of bytes is cut into lines of limited length. The helper feeds a text in
 * pieces of a chosen size and collects the lines, and the table repeats each text with several
 * sizes, since the result must not depend on where the pieces end. The remaining cases look at the
 * state between calls, at a refusal, which is final, and at a long run of short lines.
 */
#include "SimulatedMacControl/ControlLineFramer.h"

#include <gmock/gmock.h>

namespace halcyra::sim {
namespace {

using ::testing::ElementsAreArray;

struct Framed {
    std::vector<std::string> lines;
    bool refused = false;
};

// Feeds `input` in pieces of `chunk` bytes, taking lines as they complete, then ends the stream.
Framed frame(const std::string& input, std::size_t chunk, std::size_t limit) {
    ControlLineFramer framer(limit);
    Framed out;
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        // The last piece is cut to what is left, so a piece size larger than the input is fine.
        framer.append(std::string_view(input).substr(at, chunk));
        while (auto line = framer.next()) {
            out.lines.push_back(*line);
        }
    }
    // Ending the stream releases a last line that had no line feed, so the lines are drained once
    // more afterwards.
    framer.finish();
    while (auto line = framer.next()) {
        out.lines.push_back(*line);
    }
    out.refused = framer.refused();
    return out;
}

struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
    bool refused = false;
};

TEST(ControlLineFramerTest, FramesLinesWhateverTheChunking) {
    // The limit counts the line without its ending: "12345678\r\n" has ten bytes and passes, while
    // nine characters are refused.
    constexpr std::size_t limit = 8;
    const std::vector<Case> cases = {
        {"plain", "a\nbb\n", {"a", "bb"}},
        {"carriage return before line feed dropped", "a\r\nb\r\n", {"a", "b"}},
        {"only the last carriage return dropped", "a\r\r\n", {"a\r"}},
        {"lone carriage return kept", "a\rb\n", {"a\rb"}},
        {"blank lines skipped", "\n \t\n\r\na\n\n", {"a"}},
        {"last line without line feed", "a\nlast", {"a", "last"}},
        {"blank last line without line feed", "a\n  ", {"a"}},
        {"nothing", "", {}},
        {"line at the limit", "12345678\n", {"12345678"}},
        {"line at the limit with carriage return", "12345678\r\n", {"12345678"}},
        {"line over the limit", "a\n123456789\nb\n", {"a"}, true},
        {"unfinished line over the limit", "a\n" + std::string(40, 'x'), {"a"}, true},
        {"last line over the limit", "a\n123456789", {"a"}, true},
        {"nul bytes are data", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
    };
    for (const auto& c : cases) {
        // Pieces of one byte split each carriage return from its line feed, while 1000 bytes take
        // any of these inputs whole.
        for (const std::size_t chunk :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1000}}) {
            const Framed framed = frame(c.input, chunk, limit);
            EXPECT_THAT(framed.lines, ElementsAreArray(c.lines)) << c.name << ", chunk " << chunk;
            EXPECT_EQ(framed.refused, c.refused) << c.name << ", chunk " << chunk;
        }
    }
}

TEST(ControlLineFramerTest, HoldsLinesUntilTakenAndDropsAllAfterARefusal) {
    ControlLineFramer framer(8);
    EXPECT_FALSE(framer.hasLine());
    framer.append("one\ntw");
    // Only "one" is complete; "tw" waits until the next piece ends it.
    EXPECT_TRUE(framer.hasLine());
    EXPECT_EQ(framer.next(), "one");
    EXPECT_FALSE(framer.hasLine());
    EXPECT_EQ(framer.next(), std::nullopt);
    framer.append("o\n");
    EXPECT_EQ(framer.next(), "two");

    // The refusal is due as soon as no line feed can come in time, without waiting for one.
    framer.append("0123456789");
    // A pending refusal also counts as something to take, and taking it yields no line.
    EXPECT_TRUE(framer.hasLine());
    EXPECT_EQ(framer.next(), std::nullopt);
    EXPECT_TRUE(framer.refused());
    // A later line feed does not start things afresh; "three" is dropped too.
    framer.append("\nthree\n");
    EXPECT_FALSE(framer.hasLine());
    EXPECT_EQ(framer.next(), std::nullopt);
}

TEST(ControlLineFramerTest, TakesManyShortLinesInOrder) {
    std::string input;
    std::vector<std::string> expected;
    for (int i = 0; i < 20000; ++i) {
        expected.push_back(std::to_string(i));
        input += expected.back() + "\n";
    }
    // The input has 108890 bytes, so it arrives in seven pieces that each hold many lines.
    EXPECT_THAT(frame(input, 16 * 1024, ControlProtocol::maxLineBytes).lines,
                ElementsAreArray(expected));
}

} // namespace
} // namespace halcyra::sim
