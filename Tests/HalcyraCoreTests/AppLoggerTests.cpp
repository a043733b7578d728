/*
 * Checks the file logger by writing real log files into temporary folders and reading them back.
 * Logging calls return before the line is on disk, so a test waits for a flush or destroys the
 * logger before it looks at the file. The text is then split into physical lines, parsed into
 * time, level and message, and compared. Cases that change something process-wide, such as the
 * file-size limit, the user or HOME, run as named child actions that take their input from
 * environment variables and answer with an exit status; the parent inspects the files they leave.
 */
#include "Dispatch/Clock.h"
#include "HalcyraCore/AppLogger.h"
#include "ManualTime/ManualTime.h"
#include "Platform/Posix/AtomicFile.h"
#include "Platform/Posix/FileSizeLimit.h"
#include "ProcessTestSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <latch>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace halcyra {
namespace {

namespace fs = std::filesystem;
using test::ChildAction;
using test::readFile;
using test::runChild;
using test::TemporaryFolder;

// Five times 1024 * 1024 bytes. It has to equal the limit the shared logger uses, because the last
// test puts a file exactly at this size and another one byte below it and expects a rotation in
// the first case alone.
constexpr std::uintmax_t sharedLimit = 5242880;
constexpr const char* logPathVariable = "HALCYRA_TEST_LOG_PATH";
constexpr const char* messageVariable = "HALCYRA_TEST_LOG_MESSAGE";
constexpr const char* endingVariable = "HALCYRA_TEST_LOG_ENDING";

// Blocks until the lines logged so far have been handled. The flush callback runs on the logger's
// own queue behind those lines, so its signal means they are done, whether written or dropped.
// There is no timeout: a callback that did not run would hang the test.
void waitUntilWritten(AppLogger& logger) {
    std::promise<void> written;
    logger.flush([&written] { written.set_value(); });
    written.get_future().wait();
}

// Whole lines without their line feeds; a last line without a line feed is kept with a marker.
std::vector<std::string> linesOf(const fs::path& file) {
    std::string text = readFile(file);
    std::vector<std::string> lines;
    size_t start = 0;
    // Stops at the end of the text, so a final line feed adds no empty last line, while an empty
    // line in the middle is kept: "a\n\nb" gives "a", "" and "b<no line feed>".
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            // The marker becomes part of the message after parsing, so a comparison with the
            // expected text fails when the last line feed is missing.
            lines.push_back(text.substr(start) + "<no line feed>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

struct LogLine {
    std::chrono::system_clock::time_point time;
    std::string level;
    std::string message;
};

// Empty when the line differs in the slightest from the stamp, level and message layout. The dot
// in the pattern matches no carriage return, so a raw one left inside a message also makes the
// line malformed.
std::optional<LogLine> parse(const std::string& line) {
    static const std::regex shape(
        R"(\[(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.(\d{3})Z\] \[(INFO|WARN|ERROR)\] (.*))");
    std::smatch match;
    if (!std::regex_match(line, match, shape)) {
        return std::nullopt;
    }
    std::tm utc{};
    // std::tm counts years from 1900 and months from zero: March 2031 becomes 131 and 2.
    utc.tm_year = std::stoi(match[1]) - 1900;
    utc.tm_mon = std::stoi(match[2]) - 1;
    utc.tm_mday = std::stoi(match[3]);
    utc.tm_hour = std::stoi(match[4]);
    utc.tm_min = std::stoi(match[5]);
    utc.tm_sec = std::stoi(match[6]);
    // timegm reads the fields as UTC whatever the local zone is; mktime would apply TZ, which one
    // of the tests sets on purpose. The milliseconds are added afterwards because std::tm has no
    // field for them.
    auto time = std::chrono::system_clock::from_time_t(::timegm(&utc)) +
                std::chrono::milliseconds(std::stoi(match[7]));
    return LogLine{time, match[8], match[9]};
}

std::vector<std::string> messagesOf(const fs::path& file) {
    std::vector<std::string> messages;
    for (const auto& line : linesOf(file)) {
        auto parsed = parse(line);
        // A malformed line stays in the list under a marker instead of being skipped, so line
        // counts still match the file and a failed comparison prints the offending text.
        messages.push_back(parsed ? parsed->message : "<malformed> " + line);
    }
    return messages;
}

// Growing the file fills it with zero bytes behind the first eight, without a line feed after
// them. That is enough for the rotation tests, which depend on the size alone, but a line appended
// later cannot be found by splitting at line feeds.
void makeFileOfSize(const fs::path& file, std::uintmax_t size) {
    std::ofstream(file, std::ios::trunc) << "old log\n";
    fs::resize_file(file, size);
}

// Child: logs one line through the shared logger, then either waits for it or simply exits.
const ChildAction sharedLog("shared-log", [] {
    // The caller must set both the message and the ending variable, since a null pointer from
    // getenv must not reach a std::string.
    AppLogger::shared().info(std::getenv(messageVariable));
    // Leaves without waiting, so the line may still be queued when std::exit begins. The parent
    // expects it in the file all the same, which makes the shared logger responsible for writing
    // pending lines at exit.
    if (std::string(std::getenv(endingVariable)) == "exit") {
        std::exit(0);
    }
    waitUntilWritten(AppLogger::shared());
    return 0;
});

// Child: logs to a file it may not write, as an ordinary user even when started by root.
const ChildAction readOnlyLog("read-only-log", [] {
    // Root ignores permission bits, so the read-only file would not stop it. The group has to
    // change first: once setuid has given up root, the process may no longer change its group.
    // Status 2 tells the parent that the preparation failed, not the logger.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        return 2;
    }
    AppLogger logger(std::getenv(logPathVariable), 1 << 20);
    logger.info("dropped");
    logger.error("dropped too");
    waitUntilWritten(logger);
    return 0;
});

// Child: the file may grow by only a few bytes, so the first line is cut short; the second line
// is logged after the limit is lifted again.
const ChildAction fullFileLog("full-file-log", [] {
    platform::ignoreFileSizeLimitSignal();
    fs::path file = std::getenv(logPathVariable);
    AppLogger logger(file, 1 << 20);
    rlimit original{};
    if (::getrlimit(RLIMIT_FSIZE, &original) != 0) {
        return 2;
    }
    rlimit tight = original;
    // Counted from the present size: the parent leaves "kept\n", 5 bytes, so the file may reach
    // 15. The stamp alone is longer than the 10 bytes left, so the line cannot fit.
    tight.rlim_cur = fs::file_size(file) + 10;
    if (::setrlimit(RLIMIT_FSIZE, &tight) != 0) {
        return 2;
    }
    logger.info("does not fit");
    // The write happens on the logger's queue, so the limit has to stay in place until the line
    // has been tried. Restoring it earlier could let the line through whole.
    waitUntilWritten(logger);
    // Raising the limit again needs no privilege because just the soft limit was lowered and the
    // hard one was left as it was.
    if (::setrlimit(RLIMIT_FSIZE, &original) != 0) {
        return 2;
    }
    logger.info("fits again");
    waitUntilWritten(logger);
    return 0;
});

constexpr const char* writerVariable = "HALCYRA_TEST_LOG_WRITER";
constexpr const char* logLimitVariable = "HALCYRA_TEST_LOG_LIMIT";
constexpr const char* fileSizeLimitVariable = "HALCYRA_TEST_FILE_SIZE_LIMIT";
constexpr const char* startFolderVariable = "HALCYRA_TEST_START_FOLDER";
// The pattern that reads the lines back expects one digit for the writer and four for the line, so
// there can be at most ten writers and ten thousand lines for each.
constexpr int linesPerWriter = 300;
constexpr int writers = 4;

// Lines of several lengths, so a shorter one may still fit where a longer one did not.
std::string writerMessage(int writer, int index) {
    char head[48];
    std::snprintf(head, sizeof head, "writer %d line %04d ", writer, index);
    return head + std::string(static_cast<std::size_t>((index * 7) % 61), 'x');
}
// The longest line a writer logs: stamp, level and the longest message.
constexpr std::size_t longestLine = 26 + 7 + 21 + 60 + 1;

// Child: one of several processes logging into the same file, with the given rotation limit and
// optionally a file-size limit that stands for a full disk.
const ChildAction sharedFileWriter("shared-file-writer", [] {
    platform::ignoreFileSizeLimitSignal();
    // The variable is optional: without it the writer keeps the limits it inherited, as the
    // rotation test needs.
    if (const char* limit = std::getenv(fileSizeLimitVariable)) {
        rlimit tight{};
        ::getrlimit(RLIMIT_FSIZE, &tight);
        tight.rlim_cur = std::strtoull(limit, nullptr, 10);
        if (::setrlimit(RLIMIT_FSIZE, &tight) != 0) {
            return 2;
        }
    }
    const int writer = std::atoi(std::getenv(writerVariable));
    AppLogger logger(std::getenv(logPathVariable),
                     std::strtoull(std::getenv(logLimitVariable), nullptr, 10));
    for (int index = 0; index < linesPerWriter; ++index) {
        logger.info(writerMessage(writer, index));
    }
    waitUntilWritten(logger);
    return 0;
});

// Runs the writers at once and returns, per writer, the line numbers found in `files` in order.
std::vector<std::vector<int>>
runWriters(const fs::path& file, const std::vector<fs::path>& files,
           std::vector<std::pair<std::string, std::string>> environment) {
    TemporaryFolder start;
    environment.emplace_back(logPathVariable, file.string());
    environment.emplace_back(startFolderVariable, start.path().string());
    std::vector<std::future<test::ChildOutcome>> children;
    for (int writer = 0; writer < writers; ++writer) {
        // A copy for each child, so that the writer numbers do not pile up in one list; the task
        // below also takes it by value because this variable is gone after the loop turn.
        auto childEnvironment = environment;
        childEnvironment.emplace_back(writerVariable, std::to_string(writer));
        // runChild returns once its child has ended, so each call needs a thread of its own. A
        // deferred task would start no earlier than get(), and the writers would run one after
        // another without competing for the file.
        children.push_back(std::async(std::launch::async, [childEnvironment] {
            return runChild("shared-file-writer", childEnvironment);
        }));
    }
    const auto ready = [&start] {
        for (int writer = 0; writer < writers; ++writer) {
            if (!fs::exists(start.path() / ("ready" + std::to_string(writer)))) {
                return false;
            }
        }
        return true;
    };
    // A child that fails early never gets ready; its exit status is reported below.
    while (!ready() && std::none_of(children.begin(), children.end(), [](const auto& child) {
        return child.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    })) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::ofstream(start.path() / "go");
    for (auto& child : children) {
        const auto outcome = child.get();
        // A child that fails or dies from a signal is reported without stopping the function, so
        // the lines that did arrive are still examined.
        EXPECT_TRUE(outcome.exited && outcome.exitStatus == 0)
            << "status " << outcome.exitStatus << ", signal " << outcome.signal;
    }
    std::vector<std::vector<int>> found(writers);
    static const std::regex shape(R"(writer (\d) line (\d{4}) x*)");
    // The order of the files matters: the caller names the backup before the log, so that the
    // numbers collected for a writer run from oldest to newest.
    for (const auto& part : files) {
        const std::string text = readFile(part);
        // Shortening a file to a size remembered from before would, if another process had cut it
        // further meanwhile, lengthen it again with zero bytes. This looks for such a hole.
        EXPECT_EQ(text.find('\0'), std::string::npos) << part << " holds a NUL byte";
        for (const auto& message : messagesOf(part)) {
            std::smatch match;
            if (!std::regex_match(message, match, shape)) {
                ADD_FAILURE() << "malformed line in " << part << ": " << message;
                continue;
            }
            const int writer = std::stoi(match[1]);
            const int index = std::stoi(match[2]);
            EXPECT_EQ(message, writerMessage(writer, index));
            found[static_cast<std::size_t>(writer)].push_back(index);
        }
    }
    return found;
}

// A full disk shared by several processes: a line that does not fit is taken back whole, and
// taking it back never cuts another process's line nor lengthens the file with NUL bytes.
TEST(AppLogger, WritersSharingAFullFileLeaveOnlyWholeLines) {
    // Repeated because how the processes interleave differs from run to run; the trace names the
    // trial in a failure message.
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(trial);
        TemporaryFolder folder;
        const fs::path file = folder.path() / "app.log";
        constexpr std::uintmax_t capacity = 65536;
        // The log limit is far above the capacity, so no rotation happens and the file-size limit
        // of 65536 bytes is what stops the writers. Together they offer about 100,000 bytes, so
        // the file does fill up.
        const auto found = runWriters(file, {file},
                                      {{logLimitVariable, std::to_string(1 << 30)},
                                       {fileSizeLimitVariable, std::to_string(capacity)}});
        for (const auto& indices : found) {
            // Gaps are allowed, since lines that did not fit are dropped. Sorted and without equal
            // neighbours means the numbers strictly increase, so nothing was written twice or out
            // of turn.
            EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end()));
            EXPECT_EQ(std::adjacent_find(indices.begin(), indices.end()), indices.end());
        }
        // Shorter lines keep filling the space a longer one did not fit into.
        const auto size = fs::file_size(file);
        ASSERT_LE(size, capacity);
        // A remainder of longestLine or more would have had room for whatever line came next, so
        // it would mean that no line was ever refused. That is impossible with more bytes offered
        // than the file can take.
        EXPECT_LT(capacity - size, longestLine);
    }
}

// Several processes rotating one log at once: the full log is moved to the backup once, so
// when everything fits into the log and its backup, no line is lost.
TEST(AppLogger, WritersSharingARotatingLogLoseNoLineTheBackupCanHold) {
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(trial);
        TemporaryFolder folder;
        const fs::path file = folder.path() / "app.log";
        const fs::path backup = AppLogger::backupLogURL(file);
        // The writers log about 100 KiB together: one rotation, and room for all of it.
        constexpr std::uintmax_t limit = 65536;
        const auto found =
            runWriters(file, {backup, file}, {{logLimitVariable, std::to_string(limit)}});
        for (const auto& indices : found) {
            // Stops the test on a wrong count, because the loop below indexes up to linesPerWriter
            // - 1.
            ASSERT_EQ(indices.size(), std::size_t{linesPerWriter});
            for (int index = 0; index < linesPerWriter; ++index) {
                EXPECT_EQ(indices[static_cast<std::size_t>(index)], index);
            }
        }
        // Rotated on the size before a line, under the lock: at most one line past the limit.
        ASSERT_TRUE(fs::exists(backup));
        // The size is compared before a line is added. The line that fills the log starts at 65535
        // bytes at most, and so ends below the limit plus the longest line; from then on the log
        // is due to be moved.
        EXPECT_GE(fs::file_size(backup), limit);
        EXPECT_LT(fs::file_size(backup), limit + longestLine);
        // Around 35,000 of the roughly 100,000 bytes remain for the new log, well short of a
        // second rotation, which would have replaced the backup and lost lines.
        EXPECT_LT(fs::file_size(file), limit);
    }
}

// Child: with the signal ignored, writes past the file-size limit fail like writes to a full
// disk; the process lives on and leaves neither a fragment nor a temporary file.
const ChildAction fileSizeLimited("file-size-limited", [] {
    platform::ignoreFileSizeLimitSignal();
    const fs::path file = std::getenv(logPathVariable);
    AppLogger logger(file, 1 << 20);
    rlimit tight{};
    ::getrlimit(RLIMIT_FSIZE, &tight);
    tight.rlim_cur = fs::file_size(file) + 10;
    if (::setrlimit(RLIMIT_FSIZE, &tight) != 0) {
        return 2;
    }
    logger.info("longer than the ten bytes left");
    waitUntilWritten(logger);
    // The limit applies to every file the process writes, so a new file of 100 bytes also runs
    // into the 15 bytes set above (5 bytes present plus 10).
    if (!platform::writeFileAtomically(file.parent_path() / "settings.plist",
                                       std::string(100, 'x'))) {
        return 3; // the atomic write claimed success
    }
    return 0;
});

// Without the signal being ignored, the first write past the limit would end the child, and the
// parent would see a signal instead of an exit status.
TEST(AppLogger, AFileSizeLimitFailsWritesCleanlyOnceTheSignalIsIgnored) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "app.log";
    std::ofstream(file) << "kept\n";
    const auto outcome = runChild("file-size-limited", {{logPathVariable, file.string()}});
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(readFile(file), "kept\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        names.push_back(entry.path().filename().string());
    }
    // The exact list shows that neither settings.plist nor a temporary file from the failed atomic
    // write remains.
    EXPECT_EQ(names, std::vector<std::string>{"app.log"});
}

TEST(AppLogger, WritesOneStampedLinePerCallWithItsLevel) {
    TemporaryFolder folder;
    // A local zone far from UTC shows a timestamp that is not in UTC.
    test::ScopedEnvironmentVariable zone("TZ", "HST10");
    ::tzset();
    AppLogger logger(folder.path() / "app.log", 1 << 20);

    // Stamps carry whole milliseconds, so the lower bound is cut to the same grid. Otherwise a
    // line logged at .2657 s and stamped .265 would seem older than a bound read at .2656.
    auto before = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    logger.info("started");
    logger.warn("careful");
    logger.error("failed");
    // Read before the wait, so the upper bound holds for stamps taken when the call is made; one
    // taken later, when the queue writes the line, could exceed it.
    auto after = std::chrono::system_clock::now();
    waitUntilWritten(logger);

    auto lines = linesOf(folder.path() / "app.log");
    ASSERT_EQ(lines.size(), 3u) << readFile(folder.path() / "app.log");
    const std::pair<const char*, const char*> expected[] = {
        {"INFO", "started"}, {"WARN", "careful"}, {"ERROR", "failed"}};
    for (size_t i = 0; i < lines.size(); ++i) {
        auto parsed = parse(lines[i]);
        ASSERT_TRUE(parsed) << lines[i];
        EXPECT_EQ(parsed->level, expected[i].first);
        EXPECT_EQ(parsed->message, expected[i].second);
        // TZ puts local time ten hours behind UTC, so a stamp in local time, read as UTC, would
        // lie ten hours before this bound.
        EXPECT_GE(parsed->time, before) << lines[i];
        EXPECT_LE(parsed->time, after) << lines[i];
    }
}

// On the simulated Mac's manual clock the stamps are that clock's wall time, wherever it is,
// and they follow its jumps; a line logged before the clock was set keeps the real time.
TEST(AppLogger, StampsLinesWithTheWallTimeOfTheClockItWasGiven) {
    TemporaryFolder folder;
    AppLogger logger(folder.path() / "app.log", 1 << 20);
    const auto realBefore =
        std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    logger.info("real");
    const auto wall = std::chrono::sys_days{std::chrono::year{2031} / 3 / 14} +
                      std::chrono::hours(9) + std::chrono::milliseconds(265);
    auto clock = dispatch::ManualTime::make(wall)->clock();
    logger.setClock(clock);
    // The clock moves on at once without waiting for the queue, so the expected times hold only if
    // the stamp is taken during the call, not while writing.
    logger.info("set");
    clock->advance(1.5);
    logger.info("advanced");
    clock->jumpWall(-std::chrono::hours(24));
    logger.info("jumped");
    // Unlike the helper above, this wait has a time limit and fails the test when it runs out.
    ASSERT_TRUE(logger.waitUntilWritten(10.0));

    const auto lines = linesOf(folder.path() / "app.log");
    ASSERT_EQ(lines.size(), 4u);
    const auto real = parse(lines[0]);
    ASSERT_TRUE(real);
    EXPECT_GE(real->time, realBefore);
    // Worked through from 09:00:00.265 on 14 March 2031: advancing 1.5 s gives 09:00:01.765, and
    // the jump gives the same time on 13 March.
    const std::pair<const char*, std::chrono::system_clock::time_point> expected[] = {
        {"set", wall},
        {"advanced", wall + std::chrono::milliseconds(1500)},
        {"jumped", wall + std::chrono::milliseconds(1500) - std::chrono::hours(24)}};
    for (std::size_t i = 0; i < 3; ++i) {
        // Shifted by one because the first line carries real time and was checked separately.
        const auto parsed = parse(lines[i + 1]);
        ASSERT_TRUE(parsed) << lines[i + 1];
        EXPECT_EQ(parsed->message, expected[i].first);
        EXPECT_EQ(parsed->time, expected[i].second) << lines[i + 1];
    }
}

TEST(AppLogger, EveryMessageStaysOnOnePhysicalLine) {
    TemporaryFolder folder;
    AppLogger logger(folder.path() / "app.log", 1 << 20);
    struct Case {
        std::string message;
        std::string written;
    };
    // Carriage return and line feed are written out one by one and not merged, and an empty
    // message still takes a line. A backslash is not doubled, so \n in the file may stand for a
    // line feed or for those two characters; the text cannot be turned back with certainty.
    const std::vector<Case> cases = {
        {"a\r\nb", R"(a\r\nb)"},
        {"\nleading and trailing\n", R"(\nleading and trailing\n)"},
        {"\r\r\n\n", R"(\r\r\n\n)"},
        {"tab\tand backslash \\n stay", "tab\tand backslash \\n stay"},
        {"", ""},
        {"Größe – 日本語", "Größe – 日本語"},
        // The file stays valid UTF-8; a stray byte does not cost the line.
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
    };
    for (const auto& c : cases) {
        logger.info(c.message);
    }
    waitUntilWritten(logger);

    auto messages = messagesOf(folder.path() / "app.log");
    ASSERT_EQ(messages.size(), cases.size()) << readFile(folder.path() / "app.log");
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(messages[i], cases[i].written) << "case " << i;
    }
}

// A logged value (a headset's name, say) must not carry a terminal escape to whoever reads the
// log: every control character but TAB is written out.
TEST(AppLogger, ControlCharactersAreWrittenOutAndTheirNeighboursKept) {
    struct Case {
        std::string character;
        std::string written;
    };
    std::vector<Case> cases;
    const auto hex = [](unsigned codePoint) {
        char text[8];
        std::snprintf(text, sizeof text, "\\u%04X", codePoint);
        return std::string(text);
    };
    for (unsigned byte = 0; byte < 0x20; ++byte) {
        cases.push_back({std::string(1, static_cast<char>(byte)), hex(byte)});
    }
    // The position equals the byte value because the loop above filled the list from zero. Entries
    // put in front of it would make these three assignments hit the wrong cases.
    cases[0x09].written = "\t";
    cases[0x0A].written = R"(\n)";
    cases[0x0D].written = R"(\r)";
    cases.push_back({"\x7F", R"(\u007F)"});
    for (unsigned codePoint = 0x80; codePoint <= 0x9F; ++codePoint) {
        // In UTF-8 these code points are C2 followed by a byte of the same value, so U+009B is C2
        // 9B.
        const std::string utf8 = {'\xC2', static_cast<char>(codePoint)};
        cases.push_back({utf8, hex(codePoint)});
    }
    // Printable neighbours of the ranges stay as they are.
    for (const char* kept : {" ", "~", "\xC2\xA0", "\xC2\xBF", "\xC3\x80"}) {
        cases.push_back({kept, kept});
    }

    TemporaryFolder folder;
    AppLogger logger(folder.path() / "app.log", 1 << 20);
    for (const auto& c : cases) {
        // The brackets show that a character's neighbours survive: an escape that swallowed or
        // dropped the following byte would lose the closing one.
        logger.info("[" + c.character + "]");
    }
    logger.info("ESC\x1B[31mred\x07 and \x1B]0;title\x9C");
    waitUntilWritten(logger);

    const std::string file = readFile(folder.path() / "app.log");
    auto messages = messagesOf(folder.path() / "app.log");
    ASSERT_EQ(messages.size(), cases.size() + 1) << file;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(messages[i], "[" + cases[i].written + "]") << "case " << i;
    }
    // A lone C1 byte is no UTF-8 and is replaced, so it cannot reach a terminal either.
    EXPECT_EQ(messages.back(), R"(ESC\u001B[31mred\u0007 and \u001B]0;title)"
                               "\xEF\xBF\xBD");
}

TEST(AppLogger, LinesFromManyThreadsKeepEachCallersOrder) {
    TemporaryFolder folder;
    AppLogger logger(folder.path() / "app.log", 1 << 30);
    constexpr int threadCount = 8;
    constexpr int linesPerThread = 250;
    std::latch start(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            // Holds the threads until the last one has arrived, so that their calls really
            // overlap.
            start.arrive_and_wait();
            for (int i = 0; i < linesPerThread; ++i) {
                // The line feed inside the message also shows that one call's text is not split by
                // another thread's line.
                logger.info(std::to_string(t) + " " + std::to_string(i) + "\nsecond half");
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    waitUntilWritten(logger);

    auto messages = messagesOf(folder.path() / "app.log");
    ASSERT_EQ(messages.size(), size_t{threadCount * linesPerThread});
    std::vector<int> next(threadCount, 0);
    for (const auto& message : messages) {
        std::istringstream fields(message);
        int t = -1;
        int i = -1;
        fields >> t >> i;
        // Guards the index into the counters below; a line without two leading numbers leaves a
        // value that fails here or at the order check.
        ASSERT_TRUE(t >= 0 && t < threadCount) << message;
        // One counter per thread: lines of different threads may mix freely, but the numbers of
        // each must come as 0, 1, 2 and so on.
        EXPECT_EQ(i, next[t]++) << "out of order: " << message;
        EXPECT_EQ(message.substr(message.find('\\')), R"(\nsecond half)");
    }
}

TEST(AppLogger, FlushCompletesOnTheLoggersQueueAfterEarlierLines) {
    TemporaryFolder folder;
    fs::path file = folder.path() / "app.log";
    AppLogger logger(file, 1 << 20);
    logger.info("one");
    logger.info("two");
    logger.info("three");

    std::promise<std::pair<std::vector<std::string>, std::thread::id>> seen;
    // The file is read inside the callback, so the three lines have to be on disk before it runs,
    // not merely soon after. The thread identity shows that it does not run on the caller's
    // thread.
    logger.flush([&] { seen.set_value({messagesOf(file), std::this_thread::get_id()}); });
    auto [messages, thread] = seen.get_future().get();
    EXPECT_EQ(messages, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_NE(thread, std::this_thread::get_id());
}

TEST(AppLogger, CreatesItsFolderAndFileAndRecreatesADeletedFile) {
    TemporaryFolder folder;
    fs::path file = folder.path() / "Library" / "Logs" / "app.log";
    AppLogger logger(file, 1 << 20);
    EXPECT_TRUE(fs::is_directory(file.parent_path())) << "folder created with the logger";
    EXPECT_FALSE(fs::exists(file)) << "the file waits for the first line";
    EXPECT_EQ(logger.logFileURL(), file);

    logger.info("first");
    waitUntilWritten(logger);
    EXPECT_EQ(messagesOf(file), std::vector<std::string>{"first"});
    // The first line goes through a temporary file, which must not be left behind.
    std::set<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        entries.insert(entry.path());
    }
    EXPECT_EQ(entries, std::set<fs::path>{file});

    // A logger that kept the old file open would go on writing to the deleted one, and nothing
    // would appear under this path.
    fs::remove(file);
    logger.info("after deletion");
    waitUntilWritten(logger);
    EXPECT_EQ(messagesOf(file), std::vector<std::string>{"after deletion"});

    // A log that was a link to a file somewhere else, and that file was deleted.
    fs::remove(file);
    fs::create_symlink(folder.path() / "deleted-target.log", file);
    // The check reads through the path, so it accepts both a new file in the link's place and a
    // recreated target.
    logger.info("after the link's target went away");
    waitUntilWritten(logger);
    EXPECT_EQ(messagesOf(file), std::vector<std::string>{"after the link's target went away"});
}

TEST(AppLogger, RotatesOnTheSizeBeforeTheLineKeepingOneBackup) {
    TemporaryFolder folder;
    fs::path file = folder.path() / "app.log";
    fs::path backup = folder.path() / "app.1.log";
    AppLogger logger(file, 100);
    // Made after the logger, so the rotation has to rest on the size found when a line is written,
    // not on one remembered from construction.
    makeFileOfSize(file, 100);
    std::ofstream(backup) << "older backup\n";

    logger.info("starts the new file");
    waitUntilWritten(logger);
    EXPECT_EQ(messagesOf(file), std::vector<std::string>{"starts the new file"});
    EXPECT_EQ(fs::file_size(backup), 100u) << "the full log replaces the older backup";

    // The first line takes 54 bytes: 26 for the stamp, 8 for the level with its spaces, 19 for the
    // message and a line feed. That is below 100, so this one is appended, although its 59 bytes
    // bring the file to 113.
    logger.info("appended below the limit");
    waitUntilWritten(logger);
    EXPECT_EQ(messagesOf(file),
              (std::vector<std::string>{"starts the new file", "appended below the limit"}));
    EXPECT_EQ(fs::file_size(backup), 100u);
}

TEST(AppLogger, LimitOfZeroActsAsOne) {
    TemporaryFolder folder;
    fs::path file = folder.path() / "app.log";
    fs::path backup = folder.path() / "app.1.log";
    std::ofstream(file).close(); // an empty file is below a limit of one byte
    AppLogger logger(file, 0);

    logger.info("a");
    waitUntilWritten(logger);
    EXPECT_EQ(messagesOf(file), std::vector<std::string>{"a"});
    // With a real limit of zero the empty file would already count as full and be moved to a
    // backup.
    EXPECT_FALSE(fs::exists(backup));

    // Both lines find a file of at least one byte: "b" moves "a" to the backup, then "c" moves "b"
    // there, which replaces "a".
    logger.info("b");
    logger.info("c");
    waitUntilWritten(logger);
    EXPECT_EQ(messagesOf(file), std::vector<std::string>{"c"});
    EXPECT_EQ(messagesOf(backup), std::vector<std::string>{"b"});
}

// The extension is looked for in the file name alone: a dot in a folder's name does not count, and
// a name without an extension gets the number at its end.
TEST(AppLogger, BackupNameInsertsOneBeforeTheLastExtension) {
    const std::pair<fs::path, fs::path> cases[] = {
        {"/x/app.log", "/x/app.1.log"},   {"/x/archive.tar.gz", "/x/archive.tar.1.gz"},
        {"/x/logfile", "/x/logfile.1"},   {"/x/folder.d/logfile", "/x/folder.d/logfile.1"},
        {"Halcyra.log", "Halcyra.1.log"},
    };
    for (const auto& [log, backup] : cases) {
        EXPECT_EQ(AppLogger::backupLogURL(log), backup) << log;
    }
}

// No flush here: leaving the inner block destroys the logger, which must not return before the 50
// queued lines are written.
TEST(AppLogger, DestructionWritesPendingLines) {
    TemporaryFolder folder;
    fs::path file = folder.path() / "app.log";
    {
        AppLogger logger(file, 1 << 20);
        for (int i = 0; i < 50; ++i) {
            logger.info("line " + std::to_string(i));
        }
    }
    EXPECT_EQ(linesOf(file).size(), 50u);
}

TEST(AppLogger, UnwritableLocationsDropLinesSilently) {
    TemporaryFolder folder;
    struct Case {
        const char* name;
        fs::path logFile;
    };
    // A plain file where a folder is needed stops even root, which permission bits would not.
    fs::path blocker = folder.path() / "blocker";
    std::ofstream(blocker) << "a file where the log folder should be";
    fs::create_directories(folder.path() / "taken" / "app.log");
    const Case cases[] = {
        {"folder cannot be created", blocker / "Logs" / "app.log"},
        {"a folder in the log's place", folder.path() / "taken" / "app.log"},
    };
    for (const auto& c : cases) {
        // With a limit of one byte a rotation is due as soon as something has a size, so the
        // folder in the log's place must also survive the attempt to rotate; the last check looks
        // for a moved folder.
        AppLogger logger(c.logFile, 1);
        logger.info("dropped");
        logger.warn("dropped as well");
        waitUntilWritten(logger);
        logger.info("still dropped after a full cycle");
        waitUntilWritten(logger);
        EXPECT_EQ(readFile(blocker), "a file where the log folder should be") << c.name;
        EXPECT_TRUE(fs::is_directory(folder.path() / "taken" / "app.log")) << c.name;
        EXPECT_FALSE(fs::exists(folder.path() / "taken" / "app.1.log")) << c.name;
    }
}

TEST(AppLogger, ReadOnlyLogFileDropsLinesSilently) {
    TemporaryFolder folder;
    fs::path file = folder.path() / "app.log";
    std::ofstream(file) << "kept\n";
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // A child that has given up root needs to enter the folder to reach the file at all, but gets
    // no right to create or rename anything in it.
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);

    auto outcome = runChild("read-only-log", {{logPathVariable, file.string()}});
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(readFile(file), "kept\n");
}

TEST(AppLogger, LineCutShortByAFullFileLeavesNoFragment) {
    TemporaryFolder folder;
    fs::path file = folder.path() / "app.log";
    std::ofstream(file) << "kept\n";

    auto outcome = runChild("full-file-log", {{logPathVariable, file.string()}});
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
    ASSERT_EQ(outcome.exitStatus, 0);
    std::vector<std::string> lines = linesOf(file);
    ASSERT_EQ(lines.size(), 2u) << readFile(file);
    EXPECT_EQ(lines[0], "kept");
    // An unparsable line falls back to an empty message, so the test fails with the line printed
    // instead of reading an empty optional.
    EXPECT_EQ(parse(lines[1]).value_or(LogLine{}).message, "fits again") << lines[1];
}

TEST(AppLogger, SharedLoggerWritesHalcyraLogInTheUsersLibrary) {
    const std::string line = "first line of the shared log";
    struct Case {
        const char* name;
        const char* ending;
        std::optional<std::uintmax_t> existingSize;
        bool rotates;
    };
    const Case cases[] = {
        {"no folder yet", "flush", std::nullopt, false},
        {"lines pending at exit", "exit", std::nullopt, false},
        {"log exactly at the limit", "flush", sharedLimit, true},
        {"log one byte below the limit", "flush", sharedLimit - 1, false},
    };
    for (const auto& c : cases) {
        TemporaryFolder home;
        fs::path logs = home.path() / "Library" / "Logs";
        fs::path file = logs / "Halcyra.log";
        fs::path backup = logs / "Halcyra.1.log";
        if (c.existingSize) {
            fs::create_directories(logs);
            makeFileOfSize(file, *c.existingSize);
            std::ofstream(backup) << "older backup\n";
        }

        // Each case has a process of its own, so the shared logger starts afresh with this HOME,
        // and the exit case can end its process without ending the tests.
        auto outcome = runChild(
            "shared-log",
            {{"HOME", home.path().string()}, {messageVariable, line}, {endingVariable, c.ending}});
        ASSERT_TRUE(outcome.exited) << c.name << ": signal " << outcome.signal;
        ASSERT_EQ(outcome.exitStatus, 0) << c.name;

        if (!c.existingSize) {
            EXPECT_EQ(messagesOf(file), std::vector<std::string>{line}) << c.name;
            EXPECT_FALSE(fs::exists(backup)) << c.name;
        } else if (c.rotates) {
            EXPECT_EQ(messagesOf(file), std::vector<std::string>{line}) << c.name;
            EXPECT_EQ(fs::file_size(backup), *c.existingSize) << c.name;
        } else {
            std::string text = readFile(file);
            // Stops here unless something was appended, since the text after the old size is about
            // to be asked for its last character.
            ASSERT_GT(text.size(), *c.existingSize) << c.name;
            // Cut out by position because the zero bytes that pad the old log end without a line
            // feed and would run into the new line.
            std::string appended = text.substr(*c.existingSize);
            ASSERT_EQ(appended.back(), '\n') << c.name;
            appended.pop_back();
            EXPECT_EQ(parse(appended).value_or(LogLine{}).message, line) << c.name << appended;
            EXPECT_EQ(readFile(backup), "older backup\n") << c.name;
        }
    }
}

} // namespace
} // namespace halcyra
