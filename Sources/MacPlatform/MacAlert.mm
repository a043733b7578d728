#include "MacPlatform/MacAlert.h"

#import <AppKit/AppKit.h>

namespace halcyra::platform {

// The port's responses are AppKit's own numbers.
static_assert(Alert::firstButtonReturn == NSAlertFirstButtonReturn);
static_assert(Alert::secondButtonReturn == NSAlertSecondButtonReturn);
static_assert(Alert::thirdButtonReturn == NSAlertThirdButtonReturn);

namespace {

NSAlert* alertOf(void* alert) {
    return static_cast<NSAlert*>(alert);
}

NSTextField* fieldOf(void* field) {
    return static_cast<NSTextField*>(field);
}

// Autoreleased; the empty string for bytes that are not UTF-8, where the alert wants a string.
NSString* foundationText(const std::string& text) {
    NSString* string = [[[NSString alloc] initWithBytes:text.data()
                                                 length:text.size()
                                               encoding:NSUTF8StringEncoding] autorelease];
    return string != nil ? string : @"";
}

} // namespace

MacAlert::MacAlert() : alert_([[NSAlert alloc] init]) {}

MacAlert::~MacAlert() {
    @autoreleasepool {
        [fieldOf(field_) release];
        [alertOf(alert_) release];
    }
}

void MacAlert::setMessageText(const std::string& messageText) {
    @autoreleasepool {
        [alertOf(alert_) setMessageText:foundationText(messageText)];
    }
}

void MacAlert::setInformativeText(const std::string& informativeText) {
    @autoreleasepool {
        [alertOf(alert_) setInformativeText:foundationText(informativeText)];
    }
}

void MacAlert::addButtonWithTitle(const std::string& title) {
    @autoreleasepool {
        [alertOf(alert_) addButtonWithTitle:foundationText(title)];
    }
}

void MacAlert::setAccessoryTextField(const std::string& stringValue,
                                     const std::string& placeholderString, double width,
                                     double height) {
    @autoreleasepool {
        NSTextField* field = [[NSTextField alloc] initWithFrame:NSMakeRect(0, 0, width, height)];
        [field setStringValue:foundationText(stringValue)];
        [field setPlaceholderString:foundationText(placeholderString)];
        // The alert holds the field it shows, we the one we read back.
        [alertOf(alert_) setAccessoryView:field];
        [fieldOf(field_) release];
        field_ = field;
    }
}

Alert::ModalResponse MacAlert::runModal() {
    @autoreleasepool {
        return [alertOf(alert_) runModal];
    }
}

std::string MacAlert::accessoryTextFieldValue() const {
    if (field_ == nullptr) {
        return {};
    }
    @autoreleasepool {
        const char* utf8 = [[fieldOf(field_) stringValue] UTF8String];
        return utf8 != nullptr ? std::string(utf8) : std::string();
    }
}

} // namespace halcyra::platform
