#import "MacPlatform/KeyValueReading.h"

id HalcyraValueForKeyCatching(id object, NSString* key, BOOL* raised) {
    *raised = NO;
    @try {
        return [object valueForKey:key];
    } @catch (NSException* exception) {
        *raised = YES;
        return nil;
    }
}
