// A text field's texts are its own until an alert shows it: the world then records what the
// field held and puts back what the simulated user typed.

#import <AppKit/NSTextField.h>

@implementation NSTextField

- (void)dealloc {
    [stringValue_ release];
    [placeholderString_ release];
    [super dealloc];
}

- (NSString*)stringValue {
    return stringValue_ != nil ? stringValue_ : @"";
}

- (void)setStringValue:(NSString*)stringValue {
    NSString* copied = [stringValue copy];
    [stringValue_ release];
    stringValue_ = copied;
}

- (NSString*)placeholderString {
    return placeholderString_;
}

- (void)setPlaceholderString:(NSString*)placeholderString {
    NSString* copied = [placeholderString copy];
    [placeholderString_ release];
    placeholderString_ = copied;
}

@end
