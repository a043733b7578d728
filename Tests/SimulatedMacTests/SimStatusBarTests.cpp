/*
 * Tests the simulated status bar, its items and buttons, symbol images, and the menus opened from
 * them. A click on a status item opens its menu, which first asks its delegate to fill it and then
 * comes back for inspection. The bar does not keep items alive and the menu does not keep its
 * delegate alive, so the tests hold both in local variables for as long as they are needed. Bar
 * and symbol images belong to the current simulated world, while menus come from a factory.
 */
#include "Platform/StatusBarButton.h"
#include "SimulatedMac/SimImage.h"
#include "SimulatedMac/SimInterfaceFactory.h"
#include "SimulatedMac/SimMenu.h"
#include "SimulatedMac/SimMenuItem.h"
#include "SimulatedMac/SimStatusBar.h"
#include "SimulatedMac/SimStatusItem.h"
#include "SimulatedMac/SimSymbolImages.h"
#include "SimulatedMac/SimulatedWorld.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace halcyra::sim {
namespace {

using platform::Menu;
using platform::MenuItem;
using platform::StatusBar;
using platform::StatusBarButton;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A delegate that fills the menu the way a status menu does: an information line, a
// separator and two commands, one of them disabled; it counts how often it was asked.
class FillingDelegate : public platform::MenuDelegate {
public:
    // Empties the menu before filling it, so opening it again replaces the four items instead of
    // adding four more.
    void menuNeedsUpdate(Menu& menu) override {
        // Counted before the title is built, so the first opening reads "Status 1" and the second
        // "Status 2".
        ++updates;
        menu.removeAllItems();
        menu.addItemWithTitle("Status " + std::to_string(updates), {}, "")->setEnabled(false);
        menu.addSeparatorItem();
        // The actions capture `this` without owning it, so an item must not be picked once the
        // delegate is gone.
        auto toggle = menu.addItemWithTitle(
            "Toggle", [this] { picked.push_back("Toggle"); }, "");
        toggle->setState(MenuItem::State::on);
        auto quit = menu.addItemWithTitle(
            "Quit", [this] { picked.push_back("Quit"); }, "q");
        // The flag is read while filling. Changing `quitEnabled` therefore shows at the next
        // opening, not in a menu already filled.
        quit->setEnabled(quitEnabled);
    }

    int updates = 0;
    bool quitEnabled = false;
    std::vector<std::string> picked;
};

// Turns each item into one line that a test can compare whole. A disabled Quit item with key "q"
// becomes "Quit disabled key=q", a checked Toggle "Toggle enabled checked", and a separator "---".
std::vector<std::string> describe(const SimMenu& menu) {
    std::vector<std::string> lines;
    for (const auto& item : menu.items()) {
        if (item->isSeparatorItem()) {
            lines.push_back("---");
            continue;
        }
        // Uses what isEnabled() reports, which under automatic enabling can differ from the flag
        // that was set.
        lines.push_back(item->title() + (item->isEnabled() ? " enabled" : " disabled") +
                        (item->state() == MenuItem::State::on ? " checked" : "") +
                        (item->keyEquivalent().empty() ? "" : " key=" + item->keyEquivalent()));
    }
    return lines;
}

TEST(SimStatusBar, HoldsItemsOnlyWhileTheirOwnerDoes) {
    auto& bar = SimulatedWorld::current().statusBar();
    auto first = bar.statusItemWithLength(StatusBar::variableLength);
    auto second = bar.statusItemWithLength(StatusBar::squareLength);
    ASSERT_EQ(bar.items().size(), 2u);
    EXPECT_EQ(bar.firstItem()->length(), StatusBar::variableLength);

    // The caller holds the owning pointer. Letting it go takes the item off the bar, and the
    // second item becomes the first.
    first.reset();
    EXPECT_EQ(bar.items().size(), 1u);
    EXPECT_EQ(bar.firstItem()->length(), StatusBar::squareLength);
    second.reset();
    EXPECT_EQ(bar.firstItem(), nullptr);
}

TEST(SimStatusBar, ButtonKeepsWhatWasSetAndCanBeMissing) {
    auto& bar = SimulatedWorld::current().statusBar();
    auto item = bar.statusItemWithLength(StatusBar::variableLength);
    auto* button = item->button();
    // Fatal, because the button is dereferenced right below and an item may have none.
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->imagePosition(), StatusBarButton::ImagePosition::noImage);
    EXPECT_EQ(button->image(), nullptr);

    auto image =
        SimulatedWorld::current().symbolImages().imageWithSystemSymbolName("visionpro", "Ready");
    image->setTemplate(true);
    button->setImage(image);
    button->setImagePosition(StatusBarButton::ImagePosition::imageLeading);
    button->setTitle(" Connected");
    button->setToolTip("Ready to connect");
    // Reads the image back through the bar instead of the local button, which shows that both lead
    // to the same state. The cast to a reference throws if the image is of another type.
    const auto& shown = dynamic_cast<const SimImage&>(*bar.firstItem()->simButton()->image());
    EXPECT_EQ(shown.symbolName(), "visionpro");
    EXPECT_EQ(shown.accessibilityDescription(), "Ready");
    EXPECT_TRUE(shown.isTemplate());
    // Checks the number behind the enumerator, so reordering the enumeration would fail here even
    // though the names still match.
    EXPECT_EQ(static_cast<int>(button->imagePosition()), 7);
    EXPECT_EQ(button->title(), " Connected");
    EXPECT_EQ(button->toolTip(), "Ready to connect");
    button->setImage(nullptr);
    EXPECT_EQ(button->image(), nullptr);

    // Applies to items made from now on. The item in the next line is a temporary and leaves the
    // bar at the end of that statement.
    bar.setItemsHaveButtons(false);
    EXPECT_EQ(bar.statusItemWithLength(StatusBar::variableLength)->button(), nullptr);
}

TEST(SimSymbolImages, RefusesEveryLookupWhileSymbolsAreOff) {
    auto& symbols = SimulatedWorld::current().symbolImages();
    EXPECT_NE(symbols.imageWithSystemSymbolName("pause.circle", "Paused"), nullptr);
    EXPECT_EQ(symbols.imageWithSystemSymbolName("", "Nameless"), nullptr);
    // Availability is looked at on every lookup: the same name that worked above fails now and
    // works again once symbols are back on.
    symbols.setAvailable(false);
    EXPECT_EQ(symbols.imageWithSystemSymbolName("pause.circle", "Paused"), nullptr);
    symbols.setAvailable(true);
    auto image = symbols.imageWithSystemSymbolName("pause.circle", "Paused");
    ASSERT_NE(image, nullptr);
    // A new image starts without the template flag, so callers that want a template image must set
    // it themselves.
    EXPECT_FALSE(image->isTemplate());
}

TEST(SimMenu, ClickingTheItemLetsTheDelegateFillTheMenuAfreshEachTime) {
    SimInterfaceFactory factory(sim::SimulatedWorld::current().alerts());
    // Kept in a local variable for the whole test, since the bar would drop the item otherwise and
    // firstItem() would be null.
    auto item =
        SimulatedWorld::current().statusBar().statusItemWithLength(StatusBar::variableLength);
    auto delegate = std::make_shared<FillingDelegate>();
    auto menu = factory.makeMenu();
    // Switched off so that the enabled flags set by the delegate count. With it on, Quit would
    // show as enabled from the first click.
    menu->setAutoenablesItems(false);
    menu->setDelegate(delegate);
    item->setMenu(menu);

    // Nothing has filled the menu yet. The click makes the delegate do so before the menu is
    // returned.
    auto opened = SimulatedWorld::current().statusBar().firstItem()->click();
    ASSERT_NE(opened, nullptr);
    EXPECT_THAT(describe(*opened), ElementsAre("Status 1 disabled", "---", "Toggle enabled checked",
                                               "Quit disabled key=q"));
    delegate->quitEnabled = true;
    opened = SimulatedWorld::current().statusBar().firstItem()->click();
    EXPECT_THAT(describe(*opened), ElementsAre("Status 2 disabled", "---", "Toggle enabled checked",
                                               "Quit enabled key=q"));
    // One request per click, so neither setting the menu nor describing it asks the delegate.
    EXPECT_EQ(delegate->updates, 2);

    // The menu holds its delegate weakly; without one it opens as it is.
    delegate.reset();
    // The four items of the second filling remain, as nobody is left to clear and refill them.
    EXPECT_EQ(SimulatedWorld::current().statusBar().firstItem()->click()->numberOfItems(), 4u);
}

TEST(SimMenu, AutomaticEnablingDecidesFromTheActionAlone) {
    SimInterfaceFactory factory(sim::SimulatedWorld::current().alerts());
    auto delegate = std::make_shared<FillingDelegate>();
    // The factory returns the platform's menu type. The cast gives access to open(), which runs
    // the delegate without a status item or a click.
    auto menu = std::dynamic_pointer_cast<SimMenu>(factory.makeMenu());
    EXPECT_TRUE(menu->autoenablesItems());
    menu->setDelegate(delegate);
    // The delegate sets Quit to disabled here, but automatic enabling overrules that because the
    // item has an action.
    menu->open();
    // The information line is disabled for lack of an action, Quit enabled despite its flag.
    EXPECT_THAT(describe(*menu), ElementsAre("Status 1 disabled", "---", "Toggle enabled checked",
                                             "Quit enabled key=q"));
}

// Picks by index after one filling: 0 is the status line, 1 the separator, 2 Toggle and 3 Quit.
// Refused picks must leave `picked` empty and not fail.
TEST(SimMenu, PickingRunsOnlyEnabledActionsAndSurvivesAnActionThatEmptiesTheMenu) {
    SimInterfaceFactory factory(sim::SimulatedWorld::current().alerts());
    auto delegate = std::make_shared<FillingDelegate>();
    auto menu = std::dynamic_pointer_cast<SimMenu>(factory.makeMenu());
    menu->setAutoenablesItems(false);
    menu->setDelegate(delegate);
    menu->open();

    menu->performActionForItemAtIndex(0); // information line: no action
    menu->performActionForItemAtIndex(1); // separator
    menu->performActionForItemAtIndex(3); // Quit: disabled
    menu->performActionForItemAtIndex(9); // out of range
    EXPECT_THAT(delegate->picked, IsEmpty());
    menu->performActionForItemAtIndex(2);
    EXPECT_THAT(delegate->picked, ElementsAre("Toggle"));

    // An action may rebuild the menu it was picked from.
    std::weak_ptr<SimMenu> weakMenu = menu;
    // Becomes index 4, after the four items of the delegate. The action captures the menu weakly,
    // because a shared pointer would make menu, item and action keep one another alive.
    menu->addItemWithTitle(
        "Rebuild",
        [weakMenu] {
            if (auto m = weakMenu.lock()) {
                // Removes the very item whose action is running. The menu must therefore keep that
                // action alive until it returns, or the next statement would run in a destroyed
                // function object.
                m->removeAllItems();
                m->addItemWithTitle("Fresh", {}, "");
            }
        },
        "");
    menu->performActionForItemAtIndex(4);
    ASSERT_EQ(menu->numberOfItems(), 1u);
    EXPECT_EQ(menu->itemAtIndex(0)->title(), "Fresh");
    // An index past the end gives null, matching the pick of index 9 above, which does nothing.
    EXPECT_EQ(menu->itemAtIndex(1), nullptr);
}

// The setters may be called on a separator but have no effect, so code that handles items alike
// needs no special case for it.
TEST(SimMenu, SeparatorsKeepNoTitleActionKeyOrState) {
    auto separator = SimMenuItem::separator();
    separator->setTitle("Oops");
    separator->setAction([] { FAIL() << "a separator has no action"; });
    separator->setKeyEquivalent("x");
    separator->setState(MenuItem::State::on);
    EXPECT_TRUE(separator->isSeparatorItem());
    EXPECT_EQ(separator->title(), "");
    EXPECT_FALSE(separator->hasAction());
    EXPECT_EQ(separator->keyEquivalent(), "");
    EXPECT_EQ(separator->state(), MenuItem::State::off);
    // Would fail the test through the action set above if the separator had kept it.
    separator->perform();
}

} // namespace
} // namespace halcyra::sim
