#pragma once

#include "Platform/MenuItem.h"

#include <memory>

namespace halcyra::sim {

// A menu entry on the simulated Mac; it keeps what was set, and a separator ignores every
// setter but the enabled flag, as the platform's separator item does.
class SimMenuItem final : public platform::MenuItem {
public:
    static std::shared_ptr<SimMenuItem> separator();
    SimMenuItem(std::string title, Action action, std::string keyEquivalent)
        : title_(std::move(title)), action_(std::move(action)),
          keyEquivalent_(std::move(keyEquivalent)) {}

    bool isSeparatorItem() const override { return separator_; }
    void setTitle(const std::string& title) override;
    std::string title() const override { return title_; }
    void setAction(Action action) override;
    bool hasAction() const override { return static_cast<bool>(action_); }
    void setKeyEquivalent(const std::string& keyEquivalent) override;
    std::string keyEquivalent() const override { return keyEquivalent_; }
    void setEnabled(bool enabled) override { enabled_ = enabled; }
    bool isEnabled() const override { return enabled_; }
    void setState(State state) override;
    State state() const override { return state_; }

    // Runs the action as a pick of the entry does: only when enabled and there is one. The
    // action is copied first, so it may change or clear this entry while it runs.
    void perform() const;

private:
    std::string title_;
    Action action_;
    std::string keyEquivalent_;
    bool enabled_ = true;
    State state_ = State::off;
    bool separator_ = false;
};

} // namespace halcyra::sim
