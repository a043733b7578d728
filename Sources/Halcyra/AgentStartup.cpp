#include "Halcyra/AgentStartup.h"

#include "Halcyra/AppDelegate.h"
#include "Halcyra/TerminationSignalWatcher.h"
#include "HalcyraCore/L10n.h"
#include "Platform/Application.h"
#include "Platform/Posix/FileSizeLimit.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <unistd.h>

namespace halcyra {

AgentStartup::AgentStartup(const platform::MainBundle& mainBundle, AppLogger& logger)
    : logger_(logger), instanceLock_(SingleInstanceLock::defaultLockFileURL(
                                         mainBundle.bundleIdentifier().value_or(defaultBundleID)),
                                     logger) {
    // Past a file-size limit a write then fails with EFBIG, which the logger and the atomic
    // writer handle, instead of the signal ending the agent mid-line. Before any file is written.
    platform::ignoreFileSizeLimitSignal();
    if (!instanceLock_.acquire()) {
        logger_.info("Another Halcyra instance holds single-instance lock; exiting duplicate pid=" +
                     std::to_string(::getpid()));
        // The log is not where whoever started this copy by hand looks first. A lock file that
        // cannot be opened ends the start the same way; the log's WARN line tells the two apart.
        std::fprintf(stderr,
                     "halcyra: another Halcyra agent already runs for this user, or its lock "
                     "file %s cannot be opened (the log says which); this one exits\n",
                     instanceLock_.lockFileURL().c_str());
        endProcess();
    }
}

void AgentStartup::run(const platform::Platform& platform, const Hooks& hooks) {
    // The log's time stamps are the platform's time, as every delay is.
    logger_.setClock(platform.clock);
    // Before the first text is looked up; the ports live until the process ends.
    L10n::configure(platform.preferredLanguages, platform.mainBundle, platform.propertyLists);
    platform::Application& app = platform.application;
    const auto delegate = std::make_shared<AppDelegate>(instanceLock_, platform, logger_);
    // No Dock icon and no application menu: the status item is the agent's only presence.
    app.setActivationPolicy(platform::Application::ActivationPolicy::accessory);
    app.setDelegate(delegate);
    if (hooks.beforeRun) {
        hooks.beforeRun();
    }
    // Kept to the end: a signal during the teardown below then changes nothing, instead of
    // ending the process before the log is written.
    const TerminationSignalWatcher signals(platform.mainQueue, [&app] { app.terminate(); });
    app.run();
    if (hooks.afterRun) {
        hooks.afterRun();
    }
    endProcess();
}

void AgentStartup::endProcess() {
    // Bounded, so a logger that cannot write never keeps the process alive.
    auto written = std::make_shared<std::promise<void>>();
    std::future<void> done = written->get_future();
    logger_.flush([written] { written->set_value(); });
    done.wait_for(std::chrono::seconds(2));
    std::fflush(nullptr);
    ::_exit(0);
}

} // namespace halcyra
