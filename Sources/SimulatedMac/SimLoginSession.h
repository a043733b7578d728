#pragma once

#include "Platform/LoginSession.h"
#include "Platform/NotificationCenter.h"

#include <mutex>

namespace halcyra::sim {

// The simulated Mac's login session. Tests and the control surface set the dictionary entry by
// entry, drop it entirely, or lock and unlock the screen the way the login window does.
class SimLoginSession final : public platform::LoginSession {
public:
    // Lock and unlock notifications go to `distributedCenter`.
    explicit SimLoginSession(
        platform::NotificationCenter& distributedCenter,
        std::optional<platform::Dictionary> dictionary = unlockedConsoleSession());

    std::optional<platform::Dictionary> copyCurrentDictionary() const override;

    // Nothing means the system hands back no session dictionary.
    void setDictionary(std::optional<platform::Dictionary> dictionary);
    // Creates the dictionary when there is none.
    void setEntry(const std::string& key, platform::DictionaryValue value);
    void removeEntry(const std::string& key);

    // Marks the session locked and posts the lock notification; unlocking removes the mark and
    // posts the unlock notification. Both post even when the state does not change, as the
    // system may.
    void lockScreen();
    void unlockScreen();

    // A session on the console, not locked.
    static platform::Dictionary unlockedConsoleSession();

    // The session of the process-wide simulated Mac, posting on the distributed center.

private:
    platform::NotificationCenter& distributedCenter_;
    mutable std::mutex mutex_;
    std::optional<platform::Dictionary> dictionary_;
};

} // namespace halcyra::sim
