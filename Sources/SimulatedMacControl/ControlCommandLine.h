#pragma once

#include "Platform/Environment.h"

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace halcyra::sim {

// halcyra-sim, the control surface's command-line client: it turns a command line into one
// request (see ControlCommands.h), sends it to the running agent and prints the answer, for a
// person at a glance or, with --json, as exactly one JSON value on standard output (the
// command's result, or {"error":{"code":...,"message":...}}). Sentences for people go to
// standard error when a command fails.
class ControlCommandLine {
public:
    static constexpr int exitSuccess = 0;
    static constexpr int exitUnreachable = 1; // no agent answers on the socket
    static constexpr int exitUsage = 2;       // the command line is wrong
    static constexpr int exitRefused = 3;     // the agent answered with an error

    // Seconds to wait for one answer.
    static constexpr double answerTimeoutSeconds = 10;
    // Seconds `quit` waits for the agent to close the connection as it ends.
    static constexpr double quitTimeoutSeconds = 10;

    struct ScreenSize {
        std::size_t columns = 80;
        std::size_t rows = 24;
    };
    // The size of the terminal `watch` draws on, asked again after each resize (SIGWINCH);
    // nothing when there is no terminal to ask.
    using ScreenSizeSource = std::function<std::optional<ScreenSize>()>;
    static std::optional<ScreenSize> standardOutputTerminalSize();

    // `arguments` without the program's name. The socket is found as the agent finds it
    // (ControlSocketPath) from `environment`. `watch` fits the screen `terminal` reports, else
    // $COLUMNS x $LINES from `environment`, else 80x24; only with `terminal` does it follow
    // resizes.
    static int run(const std::vector<std::string>& arguments,
                   const platform::Environment& environment, std::ostream& out, std::ostream& err,
                   const ScreenSizeSource& terminal = {});

    // What `watch` draws of one view: at most `rows` lines of at most `columns` characters;
    // the status item and the menu first, the log's newest lines in the rows left.
    static std::vector<std::string> watchLayout(const nlohmann::json& view, std::size_t columns,
                                                std::size_t rows);

    static std::string usage();
};

} // namespace halcyra::sim
