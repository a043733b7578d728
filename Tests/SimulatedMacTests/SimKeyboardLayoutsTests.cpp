/*
 * Checks that finding the key for a letter follows the selected layout: "v" is key 9 on the US
 * layout, 47 on both Dvorak ones and no key on the Russian one.
 */
#include "SimulatedMac/SimKeyboardLayouts.h"

#include <gtest/gtest.h>

namespace halcyra::sim {
namespace {

TEST(SimKeyboardLayouts, FindsTheKeyThatTypesALetterOnTheCurrentLayout) {
    using Layout = SimKeyboardLayouts::Layout;
    struct Case {
        Layout layout;
        std::optional<std::uint16_t> vKey;
    };
    for (const auto& c : {Case{Layout::us, 9}, Case{Layout::dvorak, 47},
                          Case{Layout::dvorakUpperCase, 47}, Case{Layout::russian, std::nullopt}}) {
        SimKeyboardLayouts layouts;
        layouts.selectLayout(c.layout);
        EXPECT_EQ(layouts.keyCodeTyping(u"v"), c.vKey) << static_cast<int>(c.layout);
        EXPECT_TRUE(layouts.translations().empty()) << "looking is not typing";
    }
    SimKeyboardLayouts layouts;
    // A source without layout data gives the same nullopt as a layout without the letter.
    layouts.selectInputSourceWithoutLayoutData();
    EXPECT_EQ(layouts.keyCodeTyping(u"v"), std::nullopt);
}

} // namespace
} // namespace halcyra::sim
