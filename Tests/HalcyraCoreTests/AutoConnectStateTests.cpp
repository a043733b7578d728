/*
 * Pins down the printed form, equality and case access of AutoConnectState, a value that holds one
 * of several cases together with its payload. The printed form is checked by a table of states and
 * expected strings, where each row runs as a test of its own. Separate tests cover independence
 * from the process time zone, equality field by field, and reading a case both through the type's
 * own accessors and through the standard variant functions. Apart from one fixed cool-down
 * instant, the tests share no values.
 */
#include "HalcyraCore/AutoConnectState.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

namespace halcyra {
namespace {

using namespace std::chrono;
using State = AutoConnectState;

// Month, hour, minute and second have one digit each, so a printed form without zero padding
// fails: 9h 5min 7s must appear as 09:05:07. The clock counts in UTC, so this is the same instant
// on each machine.
const system_clock::time_point kCooldownEnd = sys_days{2025y / 1 / 31} + 9h + 5min + 7s;

struct PrintedCase {
    const char* name;
    State state;
    std::string printed;
};

// GoogleTest finds this overload through the argument's namespace and uses it to show a row in its
// messages. Without it the struct would be dumped as raw bytes.
void PrintTo(const PrintedCase& c, std::ostream* out) {
    *out << c.name;
}

class AutoConnectStatePrintedFormTest : public testing::TestWithParam<PrintedCase> {};

TEST_P(AutoConnectStatePrintedFormTest, PrintsAsTheLogShowsIt) {
    EXPECT_EQ(GetParam().state.description(), GetParam().printed);
}

// The closing lambda names each test after its row, so row names must be unique and free of spaces
// and punctuation. Fractions of a second round down: 09:05:07.999 prints as 09:05:07, and half a
// second before the epoch prints as 23:59:59 of the day before, where cutting toward zero would
// give 1970-01-01 00:00:00. The row with a NUL passes its length, 9, because a string built from
// the bare literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutoConnectStatePrintedFormTest,
    testing::Values(
        PrintedCase{
            "AutomaticSecondAttempt", State::connecting{"Apple Vision Pro", 2, false},
            R"(connecting(deviceName: Optional("Apple Vision Pro"), attempt: 2, manual: false))"},
        PrintedCase{"ManualWithoutDevice", State::connecting{std::nullopt, 1, true},
                    "connecting(deviceName: nil, attempt: 1, manual: true)"},
        PrintedCase{"Connected", State::connected{"Mac Virtual Display"},
                    R"(connected(displaySummary: "Mac Virtual Display"))"},
        PrintedCase{"CooldownWholeSecondsUtc", State::cooldownAfterFailure{kCooldownEnd + 999ms},
                    "cooldownAfterFailure(until: 2025-01-31 09:05:07 +0000)"},
        PrintedCase{
            "CooldownBeforeEpochRoundsDown",
            State::cooldownAfterFailure{sys_days{1969y / 12 / 31} + 23h + 59min + 59s + 500ms},
            "cooldownAfterFailure(until: 1969-12-31 23:59:59 +0000)"},
        PrintedCase{"CooldownLeapDay",
                    State::cooldownAfterFailure{sys_days{2024y / 2 / 29} + 0h + 0min + 1s},
                    "cooldownAfterFailure(until: 2024-02-29 00:00:01 +0000)"},
        PrintedCase{"Disabled", State::disabled{}, "disabled"},
        PrintedCase{"Armed", State::armed{}, "armed"},
        PrintedCase{"Suppressed", State::suppressedAfterManualDisconnect{},
                    "suppressedAfterManualDisconnect"},
        // Escaping of texts: quotes, apostrophes and backslashes get a backslash; the named
        // control characters their letter; others their hex code; UTF-8 passes through.
        PrintedCase{"QuoteInSummary", State::connected{R"(Bob's "Pro")"},
                    R"(connected(displaySummary: "Bob\'s \"Pro\""))"},
        PrintedCase{"BackslashInSummary", State::connected{R"(a\b)"},
                    R"(connected(displaySummary: "a\\b"))"},
        PrintedCase{"NamedControls", State::connected{std::string("t\tn\nr\rz\0.", 9)},
                    R"(connected(displaySummary: "t\tn\nr\rz\0."))"},
        PrintedCase{"OtherControls", State::connected{"\x01\x1b\x7f"},
                    R"(connected(displaySummary: "\u{1}\u{1b}\u{7f}"))"},
        // U+0085 and U+009F are control characters as well; U+00A0 and a lone C2 are not.
        PrintedCase{"C1Controls",
                    State::connected{"a\xc2\x85"
                                     "b\xc2\x9f"
                                     "c\xc2\xa0"
                                     "d\xc2"},
                    "connected(displaySummary: \"a\\u{85}b\\u{9f}c\xc2\xa0"
                    "d\xc2\")"},
        PrintedCase{"Utf8PassesThrough",
                    State::connecting{"Vision Pro von J\xc3\xbcrgen \xf0\x9f\xa5\xbd", 1, false},
                    "connecting(deviceName: Optional(\"Vision Pro von J\xc3\xbcrgen "
                    "\xf0\x9f\xa5\xbd\"), attempt: 1, manual: false)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The cool-down end is a fixed instant; how it prints must not follow the machine's zone.
TEST(AutoConnectStatePrintedForm, IgnoresTheProcessTimeZone) {
    const State state = State::cooldownAfterFailure{kCooldownEnd};
    const char* previous = std::getenv("TZ");
    // The pointer from getenv may become invalid once setenv runs, so the text is copied first. An
    // empty optional means TZ was not set at all, which is restored differently from a TZ set to
    // an empty text.
    const std::optional<std::string> saved =
        previous ? std::optional<std::string>(previous) : std::nullopt;
    // These zones lie on both sides of UTC, and one has an offset that is not a whole hour. In
    // local time the instant would read 18:05:07, 01:05:07 and 22:50:07, so a local form would
    // fail in each pass.
    for (const char* zone : {"Asia/Tokyo", "America/Los_Angeles", "Pacific/Chatham"}) {
        SCOPED_TRACE(zone);
        ASSERT_EQ(setenv("TZ", zone, 1), 0);
        // The C library may keep the old zone until it is told to read TZ again, and the check
        // below would then prove nothing.
        tzset();
        EXPECT_EQ(state.description(), "cooldownAfterFailure(until: 2025-01-31 09:05:07 +0000)");
    }
    // Other tests may share this process when the program is run directly.
    saved ? setenv("TZ", saved->c_str(), 1) : unsetenv("TZ");
    tzset();
}

// Equal pairs come first, so a comparison that always answers "different" fails too. Among the
// unequal pairs, an empty device name is not the same as no name, and two cool-down ends 1 ms
// apart differ although both print as 09:05:07.
TEST(AutoConnectStateEquality, ComparesCaseAndEveryPayloadField) {
    EXPECT_EQ(State(State::armed{}), State(State::armed{}));
    EXPECT_EQ(State(State::connecting{"A", 1, false}), State(State::connecting{"A", 1, false}));

    // Each pair differs in one respect only, and must differ.
    const std::pair<State, State> different[] = {
        {State::connecting{"A", 1, false}, State::connecting{"A", 2, false}},
        {State::connecting{"A", 1, false}, State::connecting{"A", 1, true}},
        {State::connecting{"A", 1, false}, State::connecting{std::nullopt, 1, false}},
        {State::connecting{"", 1, false}, State::connecting{std::nullopt, 1, false}},
        {State::connected{"One"}, State::connected{"Two"}},
        {State::cooldownAfterFailure{kCooldownEnd},
         State::cooldownAfterFailure{kCooldownEnd + 1ms}},
        {State::armed{}, State::disabled{}},
        {State::armed{}, State::suppressedAfterManualDisconnect{}},
    };
    for (const auto& [a, b] : different) {
        EXPECT_NE(a, b) << a << " vs " << b;
    }
}

TEST(AutoConnectStateAccess, TellsAndReadsItsCase) {
    const State state = State::connected{"Display"};
    EXPECT_TRUE(state.is<State::connected>());
    EXPECT_FALSE(state.is<State::armed>());
    // The assertion ends the test on a null pointer, since the next line dereferences it. Asking
    // for a case that is not held gives null, as the check for connecting below shows.
    ASSERT_NE(state.get<State::connected>(), nullptr);
    EXPECT_EQ(state.get<State::connected>()->displaySummary, "Display");
    EXPECT_EQ(state.get<State::connecting>(), nullptr);
    EXPECT_TRUE(std::holds_alternative<State::connected>(state.value()));

    // Standard variant access works on the state itself, as on any tagged union of the program.
    const State cooldown = State::cooldownAfterFailure{.until = kCooldownEnd};
    EXPECT_TRUE(std::holds_alternative<State::cooldownAfterFailure>(cooldown));
    EXPECT_EQ(std::get<State::cooldownAfterFailure>(cooldown).until, kCooldownEnd);
    EXPECT_EQ(std::get_if<State::armed>(&cooldown), nullptr);
    const auto caseName = [](const State& s) {
        return std::visit(
            [](const auto& c) -> std::string {
                // The type of c is a const reference, so without the decay the comparison would be
                // false for each case. The test must be made at compile time, because the other
                // cases have no displaySummary and the first branch would not compile for them.
                if constexpr (std::is_same_v<std::decay_t<decltype(c)>, State::connected>) {
                    return "connected " + c.displaySummary;
                } else {
                    return "other";
                }
            },
            s);
    };
    EXPECT_EQ(caseName(state), "connected Display");
    EXPECT_EQ(caseName(cooldown), "other");
}

} // namespace
} // namespace halcyra
