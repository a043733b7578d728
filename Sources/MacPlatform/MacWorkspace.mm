#include "MacPlatform/MacWorkspace.h"

#import <AppKit/AppKit.h>

namespace halcyra::platform {

void MacWorkspace::activateFileViewerSelectingURLs(
    const std::vector<std::filesystem::path>& fileURLs) {
    @autoreleasepool {
        NSFileManager* files = [NSFileManager defaultManager];
        NSMutableArray* urls = [NSMutableArray arrayWithCapacity:fileURLs.size()];
        for (const auto& file : fileURLs) {
            // fileURLWithPath: raises for an empty path; bytes that are not the file system's
            // encoding give no string.
            const std::string& bytes = file.native();
            NSString* path = bytes.empty()
                                 ? nil
                                 : [files stringWithFileSystemRepresentation:bytes.c_str()
                                                                      length:bytes.size()];
            if (path != nil && [path length] != 0) {
                [urls addObject:[NSURL fileURLWithPath:path]];
            }
        }
        [[NSWorkspace sharedWorkspace] activateFileViewerSelectingURLs:urls];
    }
}

} // namespace halcyra::platform
