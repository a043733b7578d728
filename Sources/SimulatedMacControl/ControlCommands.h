#pragma once

#include "SimulatedMac/SidecarWorld.h"
#include "SimulatedMacControl/ControlProtocol.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halcyra::dispatch {
class SerialQueue;
}

namespace halcyra::sim {

class SimCarbonEvents;
class SimulatedTime;
class SimulatedWorld;
class SimKeyboardLayouts;

// What each control request does to the simulated Mac, and what it answers. It plays the world
// around the agent (headsets, lock, sleep, session, the hotkey, alert answers, symbols) and
// reads what a person would see (status item, menu, reveals, defaults, screens, assertions, the
// log). Main thread only: it touches the status item and menu as the agent does. A bad request
// is answered with an error; nothing it is sent makes it throw.
//
// Some commands act after answering (afterAnswer): quitting ends the main loop, launching may
// show the status item at once; the caller sends the answer first, then runs afterAnswer in the
// same main-thread task, so requests sent after the answer arrives see the effect. A click
// answers with the entry as its action left it (answerBy), unless the action does not finish at
// once: one that turns the main loop (a modal alert waiting for an answer sent on another
// connection) or ends the agent is answered first, with the entry as it was.
class ControlCommands {
public:
    struct World {
        SimulatedWorld& mac;
        std::filesystem::path userDefaultsFile;
        std::filesystem::path logFile; // empty: no log to show
        // The manual clock the agent runs on; null: real time.
        std::shared_ptr<SimulatedTime> time = nullptr;
    };

    // Sends a request's answer line; only the first call per request counts. Callable from any
    // thread.
    using Reply = std::function<void(std::string answer)>;

    struct Outcome {
        std::string answer; // one line
        std::function<void()> afterAnswer;
        // When set, the caller runs it instead of sending `answer` and running afterAnswer: it
        // sends the answer itself through `reply`, within the task or later, from the main loop
        // or from another thread (letting time pass waits for the main thread elsewhere).
        std::function<void(const Reply& reply)> answerBy;
    };

    explicit ControlCommands(World world);
    ~ControlCommands();
    ControlCommands(const ControlCommands&) = delete;
    ControlCommands& operator=(const ControlCommands&) = delete;

    Outcome handle(const ControlProtocol::Request& request);

    // Every command the protocol knows, as sent in "cmd".
    static const std::vector<std::string>& commandNames();

    // The behaviour words of `headset behaviour` (ConnectBehaviourWords) as the world's
    // behaviour; default is nothing (the world's default). Nothing when the text is none of
    // them; the outer optional is the parse result.
    static std::optional<std::optional<SidecarWorld::Behaviour>>
    parseBehaviour(const std::string& text);
    static std::string behaviourText(const std::optional<SidecarWorld::Behaviour>& behaviour);

private:
    // How a command's answer goes out.
    enum class Answer {
        atOnce,        // its result, once it returns; then its afterAnswer, if it set one
        afterAction,   // the entry as its action left it (answerAfterAction)
        offMainThread, // sent by the command itself through answerBy, once time has passed
    };
    // What a handler is given: the request, and the outcome on which it sets afterAnswer or
    // answerBy when it acts after answering.
    struct Call {
        const ControlProtocol::Request& request;
        Outcome& outcome;
    };
    struct Command {
        std::string_view name; // as sent in "cmd"
        nlohmann::json (ControlCommands::*handler)(const Call& call);
        Answer answer = Answer::atOnce;
    };
    static std::span<const Command> commands();

    nlohmann::json headsetAdd(const Call& call);
    nlohmann::json headsetRemove(const Call& call);
    nlohmann::json headsetBehaviour(const Call& call);
    nlohmann::json headsets(const Call& call);
    nlohmann::json lockScreen(const Call& call);
    nlohmann::json unlockScreen(const Call& call);
    nlohmann::json sleepMac(const Call& call);
    nlohmann::json wakeMac(const Call& call);
    nlohmann::json sessionOut(const Call& call);
    nlohmann::json sessionIn(const Call& call);
    nlohmann::json hotkey(const Call& call);
    nlohmann::json menu(const Call& call);
    nlohmann::json click(const Call& call);
    nlohmann::json status(const Call& call);
    nlohmann::json symbols(const Call& call);
    nlohmann::json alertAnswer(const Call& call);
    nlohmann::json reveals(const Call& call);
    nlohmann::json defaults(const Call& call);
    nlohmann::json screens(const Call& call);
    nlohmann::json assertions(const Call& call);
    nlohmann::json quit(const Call& call);
    nlohmann::json view(const Call& call);
    nlohmann::json launch(const Call& call);
    nlohmann::json clock(const Call& call);
    nlohmann::json clockAdvance(const Call& call);
    nlohmann::json clockJumpWall(const Call& call);

    nlohmann::json switchSession(bool in);
    void answerAfterAction(Outcome& outcome, const nlohmann::json& requestID,
                           const nlohmann::json& before);
    nlohmann::json entryNow(const nlohmann::json& before) const;
    nlohmann::json statusItem() const;

    World world_;
    // Lets time pass for clock advance, one advance at a time; made at the first.
    std::unique_ptr<dispatch::SerialQueue> offMainThread_;
    // Behaviours by headset identifier, so a headset that leaves and comes back keeps its own.
    std::map<std::string, std::optional<SidecarWorld::Behaviour>> behaviours_;
};

} // namespace halcyra::sim
