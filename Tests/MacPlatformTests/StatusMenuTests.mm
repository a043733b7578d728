// The status item, its button and symbol images, and the status menu, over AppKit: what the
// control surface reads and drives in the world after the port's calls, callbacks that AppKit
// makes, and every AppKit object released once.

#include "MacPlatform/MacImage.h"
#include "MacPlatform/MacMenu.h"
#include "MacPlatform/MacStatusBar.h"
#include "MacPlatform/MacStatusItem.h"
#include "MacPlatform/MacSymbolImages.h"
#include "MacPlatformTests/Support/FoundationForTests.h"
#include "Platform/Image.h"
#include "Platform/StatusBarButton.h"
#include "Platform/StatusItem.h"
#include "SimulatedMac/SimImage.h"
#include "SimulatedMac/SimMenu.h"
#include "SimulatedMac/SimMenuItem.h"
#include "SimulatedMac/SimStatusItem.h"
#include "SimulatedMac/SimulatedWorld.h"

#import <AppKit/AppKit.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace halcyra {
namespace {

using platform::MacMenu;
using platform::MacStatusBar;
using platform::MacSymbolImages;
using platform::Menu;
using platform::MenuItem;
using platform::StatusBar;
using platform::StatusBarButton;
using Position = StatusBarButton::ImagePosition;

class RecordingDelegate final : public platform::MenuDelegate {
public:
    explicit RecordingDelegate(std::function<void(Menu&)> fill = {}) : fill_(std::move(fill)) {}

    void menuNeedsUpdate(Menu& menu) override {
        opened.push_back(&menu);
        if (fill_) {
            fill_(menu);
        }
    }

    std::vector<Menu*> opened;

private:
    std::function<void(Menu&)> fill_;
};

class StatusMenu : public ::testing::Test {
protected:
    void SetUp() override { testsupport::prepareFoundationForTests(); }

    // What the control surface's `menu` and `click` do first: a click on the bar's first item.
    std::shared_ptr<sim::SimMenu> openAsTheControlSurfaceDoes() {
        const auto item = world.statusBar().firstItem();
        return item ? item->click() : nullptr;
    }

    static NSMenu* appKitMenu(const MacMenu& menu) { return static_cast<NSMenu*>(menu.nsMenu()); }

    sim::SimulatedWorld& world = sim::SimulatedWorld::current();
};

TEST_F(StatusMenu, TheBarShowsWhatThePortSetsOnTheItemsButton) {
    const auto item = MacStatusBar::system().statusItemWithLength(StatusBar::variableLength);
    const auto shown = world.statusBar().items();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->length(), -1.0);
    StatusBarButton* button = item->button();
    ASSERT_NE(button, nullptr);
    const sim::SimStatusBarButton* worldButton = shown[0]->simButton();
    ASSERT_NE(worldButton, nullptr);

    const std::string description = "Verbunden mit „Studio“ ✓";
    auto image = MacSymbolImages().imageWithSystemSymbolName("visionpro.fill", description);
    ASSERT_NE(image, nullptr);
    image->setTemplate(true);
    button->setImage(image);
    button->setTitle(" Getrennt");
    button->setToolTip(description);

    const auto worldImage = std::dynamic_pointer_cast<sim::SimImage>(worldButton->image());
    ASSERT_NE(worldImage, nullptr);
    EXPECT_EQ(worldImage->symbolName(), "visionpro.fill");
    EXPECT_EQ(worldImage->accessibilityDescription(), description);
    EXPECT_TRUE(worldImage->isTemplate());
    EXPECT_EQ(worldButton->title(), " Getrennt");
    EXPECT_EQ(worldButton->toolTip(), description);

    const auto readBack = button->image();
    ASSERT_NE(readBack, nullptr);
    EXPECT_TRUE(readBack->isTemplate());
    EXPECT_EQ(readBack->accessibilityDescription(), description);
    EXPECT_EQ(button->title(), " Getrennt");
    EXPECT_EQ(button->toolTip(), description);

    // The fallback when no symbol came: no image, the text instead.
    button->setImage(nullptr);
    button->setTitle("VP");
    EXPECT_EQ(worldButton->image(), nullptr);
    EXPECT_EQ(button->image(), nullptr);
    EXPECT_EQ(worldButton->title(), "VP");
}

TEST_F(StatusMenu, EveryImagePositionReachesTheWorldAsSet) {
    const auto item = MacStatusBar::system().statusItemWithLength(StatusBar::variableLength);
    StatusBarButton* button = item->button();
    ASSERT_NE(button, nullptr);
    const sim::SimStatusBarButton* worldButton = world.statusBar().firstItem()->simButton();
    for (const Position position :
         {Position::imageLeading, Position::noImage, Position::imageOnly, Position::imageLeft,
          Position::imageRight, Position::imageBelow, Position::imageAbove, Position::imageOverlaps,
          Position::imageTrailing}) {
        button->setImagePosition(position);
        EXPECT_EQ(worldButton->imagePosition(), position) << static_cast<int>(position);
        EXPECT_EQ(button->imagePosition(), position) << static_cast<int>(position);
    }
}

TEST_F(StatusMenu, AnItemLeavesTheBarWhenThePortsItemGoes) {
    auto variable = MacStatusBar::system().statusItemWithLength(StatusBar::variableLength);
    auto square = MacStatusBar::system().statusItemWithLength(StatusBar::squareLength);
    ASSERT_EQ(world.statusBar().items().size(), 2u);

    variable.reset();
    const auto left = world.statusBar().items();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->length(), -2.0);

    square.reset();
    EXPECT_TRUE(world.statusBar().items().empty());
    EXPECT_EQ(openAsTheControlSurfaceDoes(), nullptr);

    // Off the bar even while AppKit still holds the item (taken off, not only released).
    @autoreleasepool {
        NSStatusItem* held = [[[NSStatusBar systemStatusBar]
            statusItemWithLength:NSVariableStatusItemLength] retain];
        auto item = std::make_shared<platform::MacStatusItem>(held);
        ASSERT_EQ(world.statusBar().items().size(), 1u);
        item.reset();
        EXPECT_TRUE(world.statusBar().items().empty());
        [held release];
    }
}

TEST_F(StatusMenu, AnItemWithoutAButtonStillOpensItsMenu) {
    world.statusBar().setItemsHaveButtons(false);
    const auto item = MacStatusBar::system().statusItemWithLength(StatusBar::variableLength);
    EXPECT_EQ(item->button(), nullptr);
    ASSERT_NE(world.statusBar().firstItem(), nullptr);
    EXPECT_EQ(world.statusBar().firstItem()->simButton(), nullptr);

    const auto delegate = std::make_shared<RecordingDelegate>();
    auto menu = std::make_shared<MacMenu>();
    menu->setDelegate(delegate);
    item->setMenu(menu);
    EXPECT_NE(openAsTheControlSurfaceDoes(), nullptr);
    EXPECT_EQ(delegate->opened.size(), 1u);
}

TEST_F(StatusMenu, SymbolLookupsFailAsTheSystemReportsThem) {
    const struct {
        const char* name;
        bool symbolsAvailable;
        bool found;
    } cases[] = {
        {"visionpro.slash", true, true},
        {"", true, false},
        {"pause.circle", false, false},
    };
    for (const auto& c : cases) {
        world.symbolImages().setAvailable(c.symbolsAvailable);
        const auto image = MacSymbolImages().imageWithSystemSymbolName(c.name, "Paused");
        EXPECT_EQ(image != nullptr, c.found) << c.name << " " << c.symbolsAvailable;
    }
}

TEST_F(StatusMenu, OpeningTheMenuAsTheControlSurfaceDoesLetsTheDelegateRebuildIt) {
    int quits = 0;
    const auto delegate = std::make_shared<RecordingDelegate>([&quits](Menu& menu) {
        menu.removeAllItems();
        menu.addItemWithTitle("Armed", nullptr, "")->setEnabled(false);
        menu.addSeparatorItem();
        menu.addItemWithTitle(
                "Auto-connect", [] {}, "")
            ->setState(MenuItem::State::on);
        menu.addItemWithTitle(
            "Quit", [&quits] { ++quits; }, "q");
    });
    const auto item = MacStatusBar::system().statusItemWithLength(StatusBar::variableLength);
    auto menu = std::make_shared<MacMenu>();
    Menu* const port = menu.get();
    EXPECT_TRUE(menu->autoenablesItems());
    menu->setAutoenablesItems(false);
    menu->setDelegate(delegate);
    item->setMenu(std::move(menu));
    // The item holds the menu.
    ASSERT_EQ(item->menu().get(), port);

    for (int opening = 1; opening <= 2; ++opening) {
        const auto opened = openAsTheControlSurfaceDoes();
        ASSERT_NE(opened, nullptr);
        ASSERT_EQ(delegate->opened.size(), static_cast<std::size_t>(opening));
        EXPECT_EQ(delegate->opened.back(), port);
        EXPECT_FALSE(opened->autoenablesItems());

        const auto entries = opened->items();
        ASSERT_EQ(entries.size(), 4u);
        EXPECT_EQ(entries[0]->title(), "Armed");
        EXPECT_FALSE(entries[0]->isEnabled());
        EXPECT_TRUE(entries[1]->isSeparatorItem());
        EXPECT_EQ(entries[2]->state(), MenuItem::State::on);
        EXPECT_TRUE(entries[2]->isEnabled());
        EXPECT_EQ(entries[3]->title(), "Quit");
        EXPECT_EQ(entries[3]->keyEquivalent(), "q");
        EXPECT_EQ(port->numberOfItems(), 4u);
    }

    // As the control surface's click does, after opening.
    openAsTheControlSurfaceDoes()->performActionForItemAtIndex(3);
    EXPECT_EQ(quits, 1);
}

TEST_F(StatusMenu, TheDelegateIsHeldWeakly) {
    auto delegate = std::make_shared<RecordingDelegate>(
        [](Menu& menu) { menu.addItemWithTitle("Added", nullptr, ""); });
    const auto item = MacStatusBar::system().statusItemWithLength(StatusBar::variableLength);
    const auto menu = std::make_shared<MacMenu>();
    menu->setDelegate(delegate);
    item->setMenu(menu);
    openAsTheControlSurfaceDoes();
    ASSERT_EQ(menu->numberOfItems(), 1u);

    delegate.reset();
    const auto opened = openAsTheControlSurfaceDoes();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(menu->numberOfItems(), 1u);
}

TEST_F(StatusMenu, EntriesActThroughTargetAndActionOnlyWhenEnabled) {
    const auto menu = std::make_shared<MacMenu>();
    menu->setAutoenablesItems(false);
    std::vector<std::string> ran;
    menu->addItemWithTitle(
        "Connect now", [&ran] { ran.push_back("connect"); }, "");
    menu->addItemWithTitle(
            "Disconnect now", [&ran] { ran.push_back("disconnect"); }, "")
        ->setEnabled(false);
    menu->addItemWithTitle("No headset", nullptr, "")->setEnabled(false);
    menu->addItemWithTitle("Status", nullptr, "");
    menu->addSeparatorItem();

    const struct {
        std::size_t index;
        std::vector<std::string> ran;
    } cases[] = {
        {0, {"connect"}}, {1, {}}, {2, {}}, {3, {}}, {4, {}}, {99, {}},
    };
    for (const auto& c : cases) {
        ran.clear();
        menu->performActionForItemAtIndex(c.index);
        EXPECT_EQ(ran, c.ran) << c.index;
    }
    EXPECT_EQ(menu->itemAtIndex(99), nullptr);

    // Enabled later, the entry acts; the world's entry reaches the same target and action.
    const auto disconnect = menu->itemAtIndex(1);
    ASSERT_NE(disconnect, nullptr);
    EXPECT_TRUE(disconnect->hasAction());
    disconnect->setEnabled(true);
    ran.clear();
    menu->performActionForItemAtIndex(1);
    const auto item = MacStatusBar::system().statusItemWithLength(StatusBar::variableLength);
    item->setMenu(menu);
    openAsTheControlSurfaceDoes()->performActionForItemAtIndex(0);
    EXPECT_EQ(ran, (std::vector<std::string>{"disconnect", "connect"}));

    // An action taken away leaves the entry inert.
    disconnect->setAction(nullptr);
    EXPECT_FALSE(disconnect->hasAction());
    ran.clear();
    menu->performActionForItemAtIndex(1);
    EXPECT_TRUE(ran.empty());
}

TEST_F(StatusMenu, AnActionMayChangeItsEntryOrEmptyItsMenuWhileItRuns) {
    const auto menu = std::make_shared<MacMenu>();
    const auto item = MacStatusBar::system().statusItemWithLength(StatusBar::variableLength);
    item->setMenu(menu);
    int runs = 0;
    // Read after the entry's target (which held the action) is gone.
    const std::string capture = "a capture the action reads after its target went";
    const std::function<void(Menu&)> changes[] = {
        [](Menu& changed) { changed.itemAtIndex(0)->setAction(nullptr); },
        [](Menu& changed) { changed.itemAtIndex(0)->setAction([] {}); },
        [](Menu& changed) { changed.removeAllItems(); },
    };
    for (const auto& change : changes) {
        for (const bool throughTheWorld : {false, true}) {
            menu->removeAllItems();
            menu->addItemWithTitle(
                "Changes itself",
                [&, capture] {
                    change(*menu);
                    runs += static_cast<int>(capture.size());
                },
                "");
            const int before = runs;
            if (throughTheWorld) {
                openAsTheControlSurfaceDoes()->performActionForItemAtIndex(0);
            } else {
                menu->performActionForItemAtIndex(0);
            }
            EXPECT_EQ(runs - before, static_cast<int>(capture.size())) << throughTheWorld;
        }
    }
}

TEST_F(StatusMenu, DelegatesAndActionsThatThrowOrRaiseStayInside) {
    const std::function<void()> failures[] = {
        [] { throw std::runtime_error("thrown by a handler"); },
        [] { [NSException raise:@"HalcyraTestException" format:@"raised by a handler"]; },
    };
    for (const auto& fail : failures) {
        int opened = 0;
        const auto delegate = std::make_shared<RecordingDelegate>([&](Menu& menu) {
            ++opened;
            menu.removeAllItems();
            menu.addItemWithTitle("Fails", fail, "");
            fail();
        });
        const auto item = MacStatusBar::system().statusItemWithLength(StatusBar::variableLength);
        const auto menu = std::make_shared<MacMenu>();
        menu->setDelegate(delegate);
        item->setMenu(menu);

        std::shared_ptr<sim::SimMenu> shown;
        EXPECT_NO_THROW(shown = openAsTheControlSurfaceDoes());
        ASSERT_NE(shown, nullptr);
        EXPECT_NO_THROW(shown->performActionForItemAtIndex(0));
        EXPECT_NO_THROW(menu->performActionForItemAtIndex(0));
        // Still working afterwards.
        EXPECT_NO_THROW(openAsTheControlSurfaceDoes());
        EXPECT_EQ(opened, 2);
    }
}

TEST_F(StatusMenu, StatesKeysAndSeparatorsMapToAppKitsValues) {
    const auto menu = std::make_shared<MacMenu>();
    const auto entry = menu->addItemWithTitle(
        "Prevent display sleep", [] {}, "");
    NSMenuItem* appKitEntry = [appKitMenu(*menu) itemAtIndex:0];
    const std::shared_ptr<sim::SimMenuItem> worldEntry = [&] {
        const auto item = MacStatusBar::system().statusItemWithLength(StatusBar::variableLength);
        item->setMenu(menu);
        return openAsTheControlSurfaceDoes()->items().at(0);
    }();

    const struct {
        MenuItem::State state;
        NSControlStateValue appKit;
    } states[] = {
        {MenuItem::State::on, NSControlStateValueOn},
        {MenuItem::State::mixed, NSControlStateValueMixed},
        {MenuItem::State::off, NSControlStateValueOff},
    };
    for (const auto& c : states) {
        entry->setState(c.state);
        EXPECT_EQ([appKitEntry state], c.appKit) << static_cast<int>(c.state);
        EXPECT_EQ(worldEntry->state(), c.state);
        EXPECT_EQ(menu->itemAtIndex(0)->state(), c.state);
    }

    // A key equivalent is typed with the command key.
    for (const std::string key : {"q", ""}) {
        entry->setKeyEquivalent(key);
        EXPECT_EQ(worldEntry->keyEquivalent(), key);
        EXPECT_EQ(entry->keyEquivalent(), key);
        EXPECT_EQ([appKitEntry keyEquivalentModifierMask], NSEventModifierFlagCommand);
    }
    const auto quit = menu->addItemWithTitle(
        "Quit", [] {}, "q");
    EXPECT_EQ(quit->keyEquivalent(), "q");
    EXPECT_EQ([[appKitMenu(*menu) itemAtIndex:1] keyEquivalentModifierMask],
              NSEventModifierFlagCommand);

    // A separator takes nothing but its enabled flag.
    menu->addSeparatorItem();
    const auto separator = menu->itemAtIndex(2);
    ASSERT_NE(separator, nullptr);
    EXPECT_TRUE(separator->isSeparatorItem());
    separator->setTitle("Not a title");
    separator->setAction([] {});
    separator->setState(MenuItem::State::on);
    separator->setKeyEquivalent("x");
    EXPECT_EQ(separator->title(), "");
    EXPECT_FALSE(separator->hasAction());
    EXPECT_EQ(separator->state(), MenuItem::State::off);
    EXPECT_EQ(separator->keyEquivalent(), "");
    EXPECT_FALSE(entry->isSeparatorItem());
}

// Each object is retained here once more; once the port's objects are gone only that one
// reference may be left. A release too many frees it under this reference (AddressSanitizer
// reports the read), one too few leaves a count of two.
TEST_F(StatusMenu, EveryAppKitObjectIsReleasedOnce) {
    NSMenu* keptMenu = nil;
    NSMenuItem* keptEntry = nil;
    NSImage* keptImage = nil;
    @autoreleasepool {
        const auto item = MacStatusBar::system().statusItemWithLength(StatusBar::variableLength);
        auto menu = std::make_shared<MacMenu>();
        keptMenu = [appKitMenu(*menu) retain];
        menu->addItemWithTitle(
            "Connect now", [] {}, "");
        menu->addSeparatorItem();
        keptEntry = [[appKitMenu(*menu) itemAtIndex:0] retain];
        // Looked up twice: each lookup's entry retains and releases on its own.
        EXPECT_TRUE(menu->itemAtIndex(0)->hasAction());
        EXPECT_TRUE(menu->itemAtIndex(0)->isEnabled());
        item->setMenu(std::move(menu));

        auto image = MacSymbolImages().imageWithSystemSymbolName("visionpro", "Armed");
        ASSERT_NE(image, nullptr);
        keptImage =
            [static_cast<NSImage*>(std::dynamic_pointer_cast<platform::MacImage>(image)->nsImage())
                retain];
        item->button()->setImage(image);
        // Read back as a new image of its own, which retains and releases on its own.
        EXPECT_NE(item->button()->image(), nullptr);
        image.reset();
    }
    @autoreleasepool {
        EXPECT_EQ([keptMenu retainCount], 1u);
        EXPECT_EQ([keptImage retainCount], 1u);
        // The menu holds its entries until it goes.
        [keptMenu release];
        EXPECT_EQ([keptEntry retainCount], 1u);
        [keptImage release];
        [keptEntry release];
    }
}

} // namespace
} // namespace halcyra
