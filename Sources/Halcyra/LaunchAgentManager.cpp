/*
 * Turns launch at login on and off by keeping two things in step: the property list in the user's
 * LaunchAgents folder and two stored preferences, one saying a choice was ever recorded, the other
 * what it was. Startup and the enabling path share one routine that writes the file; only an
 * explicit switch also queues a launchctl run. File work and preferences are handled
 * synchronously, so a returned result covers the file alone, while launchctl's outcome comes later
 * and can only reach the log.
 */
#include "Halcyra/LaunchAgentManager.h"

#include "Platform/Posix/AtomicFile.h"
#include "Platform/Posix/HomeDirectory.h"

#include <string_view>
#include <unistd.h>

namespace halcyra {

namespace {

// Names the user's graphical login session as launchctl addresses it: uid 501 gives "gui/501", and
// a job in it is "gui/501/" plus its label.
std::string userDomain() {
    return "gui/" + std::to_string(::getuid());
}

} // namespace

LaunchAgentManager::LaunchAgentManager(platform::UserDefaults& defaults,
                                       platform::ProcessLauncher& launcher,
                                       const platform::Environment& environment,
                                       const platform::PropertyListSerialization& propertyLists,
                                       std::optional<std::string> bundleExecutablePath,
                                       std::function<bool(const std::string&)> isExecutableFile,
                                       AppLogger& logger)
    : defaults_(defaults), launcher_(launcher), environment_(environment),
      propertyLists_(propertyLists), bundleExecutablePath_(std::move(bundleExecutablePath)),
      isExecutableFile_(std::move(isExecutableFile)), logger_(logger) {}

// A queued launchctl run uses the launcher, which need not outlive the manager; and at exit the
// last run (a bootout) must really have happened.
LaunchAgentManager::~LaunchAgentManager() {
    launchctlQueue_.drain();
}

std::filesystem::path LaunchAgentManager::plistURL() const {
    return platform::homeDirectory() / "Library/LaunchAgents/com.quorvel.Halcyra.plist";
}

// Looks at the file alone, not at the stored choice or whether launchd has the job loaded. A
// lookup error counts as absent instead of throwing.
bool LaunchAgentManager::isEnabled() const {
    std::error_code error;
    return std::filesystem::exists(plistURL(), error);
}

void LaunchAgentManager::ensureInstalledIfNeeded() {
    const bool configured = defaults_.boolForKey(configuredKey_);
    const bool exists = isEnabled();
    // A stored choice wins. Without one, an existing file counts as yes, and so does a first run:
    // configured=false, exists=false gives true, but configured=true, exists=false gives false.
    const bool wanted = defaults_.hasObjectForKey(userEnabledKey_)
                            ? defaults_.boolForKey(userEnabledKey_)
                            : (exists || !configured);
    if (!LaunchAgentPolicy::shouldAutoInstallOnLaunch(configured, wanted, exists)) {
        return;
    }
    // The flags are set only after a successful write, so a failed first run leaves them untouched
    // and the next start decides from the same facts.
    if (writePlistOnly()) {
        defaults_.setBool(true, configuredKey_);
        defaults_.setBool(true, userEnabledKey_);
    }
}

bool LaunchAgentManager::setEnabled(bool enabled) {
    return enabled ? installAndBootstrap() : bootoutAndRemove();
}

bool LaunchAgentManager::installAndBootstrap() {
    // Recorded before the write, so the choice stands even when the write fails and a later start
    // can act on it.
    defaults_.setBool(true, configuredKey_);
    defaults_.setBool(true, userEnabledKey_);
    if (!writePlistOnly()) {
        return false;
    }
    const std::string path = plistURL().string();
    // launchctl reads the file at this path, so it must be written first. A process launchd
    // started from this job already has it loaded and skips the call.
    if (!isRunningUnderLaunchAgent()) {
        runLaunchctlAsync({"bootstrap", userDomain(), path});
    }
    logger_.info("LaunchAgent enabled at " + path);
    return true;
}

bool LaunchAgentManager::bootoutAndRemove() {
    defaults_.setBool(true, configuredKey_);
    defaults_.setBool(false, userEnabledKey_);
    const std::filesystem::path url = plistURL();
    // A file that is already gone counts as removed, and the bootout still follows.
    if (isEnabled()) {
        std::error_code error;
        std::filesystem::remove(url, error);
        if (error) {
            logger_.error("Failed to remove LaunchAgent plist: \"" + url.string() +
                          "\" couldn't be removed: " + error.message());
            return false;
        }
    }
    // Booting out the job this process runs as would end the agent itself; there, removing the
    // file is enough to stop the next login from starting it. The bootout names the job by label,
    // so it works with the file gone.
    if (!isRunningUnderLaunchAgent()) {
        runLaunchctlAsync({"bootout", userDomain() + "/" + label});
    }
    logger_.info("LaunchAgent disabled and removed from " + url.string());
    return true;
}

bool LaunchAgentManager::writePlistOnly() {
    const std::optional<std::string> executablePath =
        LaunchAgentPolicy::resolveInstallableExecutablePath(bundleExecutablePath_,
                                                            fallbackBinaryPath, isExecutableFile_);
    if (!executablePath) {
        logger_.warn(
            "Skipping LaunchAgent plist write: executable path is transient or unavailable");
        return false;
    }
    const std::optional<std::vector<std::uint8_t>> data =
        LaunchAgentPolicy::buildPlistData(label, *executablePath, propertyLists_);
    if (!data) {
        logger_.error("Failed to serialize LaunchAgent plist");
        return false;
    }
    const std::filesystem::path url = plistURL();
    std::error_code error;
    std::filesystem::create_directories(url.parent_path(), error);
    if (error) {
        logger_.error("Failed to write LaunchAgent plist: The folder \"" +
                      url.parent_path().string() + "\" couldn't be created: " + error.message());
        return false;
    }
    // A view into `data`, which must stay alive until the write returns.
    const std::string_view bytes(reinterpret_cast<const char*>(data->data()), data->size());
    if (std::optional<std::string> failure = platform::writeFileAtomically(url, bytes)) {
        logger_.error("Failed to write LaunchAgent plist: " + *failure);
        return false;
    }
    logger_.info("LaunchAgent plist written at " + url.string());
    return true;
}

void LaunchAgentManager::runLaunchctlAsync(std::vector<std::string> arguments) {
    // The task holds only the launcher and the logger, never the manager; the destructor waits
    // for it.
    launchctlQueue_.async([launcher = &launcher_, logger = &logger_,
                           arguments = std::move(arguments)] {
        // Blocks the queue's thread, not the caller's, so an enable followed at once by a disable
        // runs bootstrap to its end before bootout.
        const platform::ProcessResult result = launcher->runAndWait("/bin/launchctl", arguments);
        if (!result.launched()) {
            logger->warn("launchctl invocation failed: " + result.errorDescription);
        }
    });
}

bool LaunchAgentManager::isRunningUnderLaunchAgent() const {
    // launchd puts the job's label in this variable for processes it starts; a copy opened another
    // way doesn't match.
    return environment_.value("XPC_SERVICE_NAME") == label;
}

} // namespace halcyra
