/*
 * Keeps one optional session dictionary under a mutex and hands out copies of it, so a reader
 * never sees an edit half done. Locking or unlocking the screen edits one entry first and then
 * posts the matching notification, so an observer that reads the dictionary in response finds the
 * new state.
 */
#include "SimulatedMac/SimLoginSession.h"

#include "Platform/SystemNotificationNames.h"
#include "SimulatedMac/SimNotificationCenter.h"

namespace halcyra::sim {

SimLoginSession::SimLoginSession(platform::NotificationCenter& distributedCenter,
                                 std::optional<platform::Dictionary> dictionary)
    : distributedCenter_(distributedCenter), dictionary_(std::move(dictionary)) {}

std::optional<platform::Dictionary> SimLoginSession::copyCurrentDictionary() const {
    std::lock_guard lock(mutex_);
    return dictionary_;
}

void SimLoginSession::setDictionary(std::optional<platform::Dictionary> dictionary) {
    std::lock_guard lock(mutex_);
    dictionary_ = std::move(dictionary);
}

void SimLoginSession::setEntry(const std::string& key, platform::DictionaryValue value) {
    std::lock_guard lock(mutex_);
    if (!dictionary_) {
        dictionary_.emplace();
    }
    (*dictionary_)[key] = std::move(value);
}

void SimLoginSession::removeEntry(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (dictionary_) {
        dictionary_->erase(key);
    }
}

// setEntry has released the mutex by the time of the post, so an observer called on this thread
// can read the dictionary without deadlock. With no dictionary, locking creates one holding just
// the lock entry, and unlocking then leaves it empty, not absent.
void SimLoginSession::lockScreen() {
    setEntry(screenIsLockedKey, platform::BooleanValue{true});
    distributedCenter_.post(platform::screenIsLockedNotification);
}

void SimLoginSession::unlockScreen() {
    // An unlocked session simply lacks the entry.
    removeEntry(screenIsLockedKey);
    distributedCenter_.post(platform::screenIsUnlockedNotification);
}

platform::Dictionary SimLoginSession::unlockedConsoleSession() {
    return {
        {onConsoleKey, platform::BooleanValue{true}},
        {"kCGSSessionUserNameKey", platform::OtherValue{"string"}},
        {"kCGSSessionUserIDKey", platform::NumberValue{std::int64_t{501}}},
    };
}

} // namespace halcyra::sim
