#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace halcyra::sim {

// Reads a file for the control surface on the agent's main thread without ever waiting on it:
// only a regular file is read (a FIFO or device put in its place is refused before anything
// waits on it), and never more than a bound, so a huge file costs no more than a small one.
class BoundedFileRead {
public:
    enum class Failure { missing, notRegular, tooLarge, unreadable };

    struct Result {
        std::string bytes;
        std::optional<Failure> failure; // nothing read when set
        std::uint64_t startOffset = 0;  // where in the file `bytes` begin
    };

    // The whole file, or tooLarge without reading it when it holds more than maxBytes.
    static Result whole(const std::filesystem::path& file, std::size_t maxBytes);
    // The file's last maxBytes (all of it when smaller).
    static Result tail(const std::filesystem::path& file, std::size_t maxBytes);

    // A sentence for a failure, naming the file.
    static std::string describe(Failure failure, const std::filesystem::path& file,
                                std::size_t maxBytes);

private:
    static Result read(const std::filesystem::path& file, std::size_t maxBytes, bool tailOnly);
};

} // namespace halcyra::sim
