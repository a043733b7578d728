// The agent's entry on a Mac: the shared startup over the Mac platform, and nothing of the
// simulation.

#include "Halcyra/AgentStartup.h"
#include "HalcyraCore/AppLogger.h"
#include "MacPlatform/MacMainBundle.h"
#include "MacPlatform/MacPlatform.h"

#import <Foundation/Foundation.h>
#include <memory>

int main() {
    using namespace halcyra;
    // Objects the startup autoreleases before the event loop (which has pools of its own) runs.
    // The process ends inside run(), so the pool is never drained, which costs nothing.
    @autoreleasepool {
        const auto mainBundle = std::make_shared<const platform::MacMainBundle>();
        AgentStartup startup(*mainBundle, AppLogger::shared());
        platform::MacPlatform mac(mainBundle);
        startup.run(mac.platform(), {});
    }
}
