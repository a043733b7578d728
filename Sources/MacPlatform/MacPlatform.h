#pragma once

#include "Platform/MainBundle.h"
#include "Platform/Platform.h"

#include <filesystem>
#include <memory>

namespace halcyra::platform {

// The whole Mac behind one Platform aggregate, for the Mac entry: every port over Apple's
// frameworks, and the facilities POSIX has too (processes, the environment) over their portable
// implementations. The system's own process-wide objects (the application, the status bar, the
// notification centers) stay the system's; every other port is owned here. Build and destroy it
// on the main thread; it must outlive every component it serves.
//
// The main bundle is read before anything else (the single-instance lock is named after its
// identifier), so the entry builds it and hands it in. Absolute system paths (the private
// framework, /bin/launchctl) resolve under `systemRoot`: "/" on a Mac, a stand-in's root where
// the OS beneath is a stand-in. Time is the process's real clock unless another is given (the
// stand-in's manual clock).
class MacPlatform {
public:
    explicit MacPlatform(std::shared_ptr<const MainBundle> mainBundle,
                         const std::filesystem::path& systemRoot = "/",
                         std::shared_ptr<dispatch::Clock> clock = nullptr);
    ~MacPlatform();
    MacPlatform(const MacPlatform&) = delete;
    MacPlatform& operator=(const MacPlatform&) = delete;

    const Platform& platform() const { return platform_; }

private:
    struct Ports;

    std::unique_ptr<Ports> ports_;
    Platform platform_;
};

} // namespace halcyra::platform
