// Not an SDK header: the simulated world's objects behind the stand-in's AppKit objects, for the
// stand-in's classes that hand one another's objects to the world.
#pragma once

#include <memory>

// Declared, not imported: the simulated world's headers must come before Foundation's, whose Nil
// macro hides a name of theirs.
@class NSImage;
@class NSMenu;
@class NSMenuItem;
@class NSStatusBarButton;
@class NSStatusItem;

namespace halcyra::sim {
class SimImage;
class SimMenu;
class SimMenuItem;
class SimStatusItem;
} // namespace halcyra::sim

namespace halcyra::standin {

// Null for nil.
std::shared_ptr<sim::SimImage> worldImage(NSImage* image);
std::shared_ptr<sim::SimMenu> worldMenu(NSMenu* menu);
std::shared_ptr<sim::SimMenuItem> worldMenuItem(NSMenuItem* item);
std::shared_ptr<sim::SimStatusItem> worldStatusItem(NSStatusItem* item);

// Sends the item's action to its target, as a pick of the item does.
void sendMenuItemAction(NSMenuItem* item);

// An autoreleased item over the world's item.
NSStatusItem* makeStatusItem(std::shared_ptr<sim::SimStatusItem> item);
// A button over the world item's button, retained once for the caller.
NSStatusBarButton* makeStatusBarButton(const std::shared_ptr<sim::SimStatusItem>& item);

} // namespace halcyra::standin
