// Stands for the SDK's <AppKit/NSWorkspace.h>.
#pragma once

#import <Foundation/Foundation.h>

@interface NSWorkspace : NSObject
// The one workspace of the process.
@property(class, readonly, strong) NSWorkspace* sharedWorkspace;
// The workspace's own center, apart from Foundation's default one: sleep, wake and session
// switches are posted here.
@property(readonly, strong) NSNotificationCenter* notificationCenter;
// Opens file viewer windows with the files of `fileURLs` (file URLs) selected and brings the
// file viewer to the front.
- (void)activateFileViewerSelectingURLs:(NSArray<NSURL*>*)fileURLs;
@end
