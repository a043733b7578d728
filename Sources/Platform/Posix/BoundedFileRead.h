#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace halcyra::platform {

// Reads a file that something else may have replaced (the preferences, the log) without ever
// waiting on it: only a regular file is read (a FIFO or device put in its place is refused before
// anything waits on it), and never more than a bound, so a huge file costs no more than a small
// one.
class BoundedFileRead {
public:
    enum class Failure { missing, directory, notRegular, tooLarge, unreadable };

    struct Result {
        std::string bytes;
        std::optional<Failure> failure; // nothing read when set
        int error = 0;                  // unreadable: the errno of the call that failed
        bool opened = false;            // unreadable: whether it failed after opening
        // Whether a regular file stands at the path, even one that could not be opened.
        bool regularFile = false;
        std::uint64_t startOffset = 0; // where in the file `bytes` begin
    };

    // The whole file, or tooLarge without reading it when it holds more than maxBytes.
    static Result whole(const std::filesystem::path& file, std::size_t maxBytes);
    // The file's last maxBytes (all of it when smaller).
    static Result tail(const std::filesystem::path& file, std::size_t maxBytes);

    // A sentence for a failed read, naming the file.
    static std::string describe(const Result& failed, const std::filesystem::path& file,
                                std::size_t maxBytes);

private:
    static Result read(const std::filesystem::path& file, std::size_t maxBytes, bool tailOnly);
};

} // namespace halcyra::platform
