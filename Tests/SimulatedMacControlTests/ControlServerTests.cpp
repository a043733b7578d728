#include "ControlSurfaceFixture.h"
#include "Platform/Alert.h"
#include "Platform/Menu.h"
#include "Platform/StatusBar.h"
#include "Platform/StatusItem.h"
#include "SimulatedMac/SimAlerts.h"
#include "SimulatedMac/SimApplication.h"
#include "SimulatedMac/SimInterfaceFactory.h"
#include "SimulatedMac/SimLoginSession.h"
#include "SimulatedMac/SimMenu.h"
#include "SimulatedMac/SimStatusBar.h"
#include "SimulatedMac/SimStatusItem.h"
#include "SimulatedMac/SimulatedWorld.h"

#include <fcntl.h>
#include <fstream>
#include <future>
#include <gmock/gmock.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace halcyra::sim {
namespace {

using nlohmann::json;
using testsupport::CommandLineResult;
using testsupport::ControlSurfaceTest;
using testsupport::readAnswers;

// A raw client socket, connected to `path`; non-blocking with `nonBlocking`.
int connectRaw(const std::filesystem::path& path, bool nonBlocking = false) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// Sends all of `bytes` on a non-blocking socket, waiting for room as long as it takes.
bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // The result of the poll does not matter. After a timeout the send fails with EAGAIN and
        // the loop comes round again.
        pollfd entry{fd, POLLOUT, 0};
        ::poll(&entry, 1, 1000);
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error; the default SIGPIPE would end the
        // whole test process.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        // A passing failure returns -1, which is raised to 0 so that nothing is dropped. Cast
        // directly, -1 would become a huge length.
        bytes.remove_prefix(static_cast<std::size_t>(std::max<ssize_t>(sent, 0)));
    }
    return true;
}

// Everything the peer sends on a blocking socket until it closes.
std::string readToEnd(int fd) {
    std::string got;
    char chunk[64 * 1024];
    // Zero means the peer closed and a negative value is an error; both end the loop, so the text
    // may be partial after an error.
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
        got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
}

using ControlServerTest = ControlSurfaceTest;

TEST_F(ControlServerTest, ServesAPrivateSocketAndRemovesItWhenDestroyed) {
    struct stat info {};
    // lstat looks at the path itself, so a symbolic link to a socket would not pass.
    ASSERT_EQ(::lstat(socketPath.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(server->socketPath(), socketPath);

    // A second agent on the same socket is refused while the first answers.
    std::string error;
    EXPECT_EQ(ControlServer::start(*simulatedMac, {socketPath, {}, std::nullopt}, error), nullptr);
    EXPECT_NE(error.find("already serves"), std::string::npos) << error;

    server.reset();
    EXPECT_FALSE(std::filesystem::exists(socketPath));
}

TEST_F(ControlServerTest, ReplacesAStaleSocketButLeavesOtherFilesAlone) {
    // The fixture's server must give up the path first, or the bind below would find it taken.
    server.reset();
    // What a killed agent leaves: a socket file nobody listens on.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    // bind creates the socket file and closing the descriptor does not remove it. As listen is
    // never called, nobody can answer on it.
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    startServer();
    EXPECT_TRUE(call("status").ok);

    server.reset();
    // A regular file at the path may be somebody's data. The start must fail, and the content is
    // compared afterwards to show it was left as it was.
    std::ofstream(socketPath) << "not a socket";
    std::string error;
    EXPECT_EQ(ControlServer::start(*simulatedMac, {socketPath, {}, std::nullopt}, error), nullptr);
    EXPECT_NE(error.find("not a socket"), std::string::npos) << error;
    EXPECT_EQ(test::readFile(socketPath), "not a socket");
}

TEST_F(ControlServerTest, AnswersGarbageWithErrorsAndKeepsServing) {
    // The first four lines fail in the parser. The others are well-formed requests that are
    // refused later, for an unknown command, arguments of the wrong type or missing, or a menu
    // that is not available.
    const std::vector<std::pair<std::string, const char*>> lines = {
        {"garbage", ControlProtocol::parseError},
        {std::string("\0\x01\x02\xfe", 4), ControlProtocol::parseError},
        {"[]", ControlProtocol::badRequest},
        {R"({"v":3,"cmd":"status"})", ControlProtocol::unsupportedVersion},
        {R"({"v":1,"cmd":"launch-rockets"})", ControlProtocol::unknownCommand},
        {R"({"v":1,"cmd":"headset-add","args":{"name":5}})", ControlProtocol::badRequest},
        {R"({"v":1,"cmd":"headset-remove","args":{}})", ControlProtocol::badRequest},
        {R"({"v":1,"cmd":"symbols","args":{"available":"yes"}})", ControlProtocol::badRequest},
        {R"({"v":1,"cmd":"click","args":{"entry":[1]}})", ControlProtocol::badRequest},
        {R"({"v":1,"cmd":"menu"})", ControlProtocol::unavailable},
    };
    const auto answers = onClient([&] {
        ControlClient client;
        std::string error;
        EXPECT_TRUE(client.connect(socketPath, error)) << error;
        std::string all;
        for (const auto& [line, code] : lines) {
            // Each line ends in a carriage return and line feed, followed by an empty line.
            // Neither may produce an answer of its own, since one extra answer would shift all
            // later ones against `lines`.
            all += line + "\r\n\n";
        }
        client.sendRaw(all);
        return readAnswers(client, lines.size());
    });
    ASSERT_EQ(answers.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(answers[i]["ok"], false) << i;
        EXPECT_EQ(answers[i]["error"]["code"], lines[i].second) << i << ": " << answers[i].dump();
        EXPECT_EQ(answers[i]["v"], 1);
    }
    EXPECT_TRUE(call("status").ok);
}

TEST_F(ControlServerTest, CutsOffALineThatNeverEndsAfterAnsweringTheRequestsBeforeIt) {
    for (const int before : {0, 3}) {
        const auto answers = onClient([&] {
            const int fd = connectRaw(socketPath);
            std::string sent;
            for (int i = 0; i < before; ++i) {
                sent += ControlProtocol::encodeRequest("status", json::object(), i);
            }
            // There is no line feed at the end, so the server must judge the line by its length
            // alone instead of waiting for the rest.
            sent += std::string(ControlProtocol::maxLineBytes + 10, 'x');
            ::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL);
            // Ends when the server closes.
            const std::string got = readToEnd(fd);
            ::close(fd);
            return got;
        });
        std::istringstream lines(answers);
        // With `before` at 3 the identifiers 0, 1 and 2 must each turn up, next to a single
        // refusal. With 0 the refusal is all that comes.
        std::set<int> answered;
        int refusals = 0;
        for (std::string line; std::getline(lines, line);) {
            const json answer = json::parse(line, nullptr, false);
            if (answer["ok"] == true) {
                answered.insert(answer["id"].get<int>());
            } else {
                EXPECT_EQ(answer["error"]["code"], ControlProtocol::tooLong) << line;
                ++refusals;
            }
        }
        EXPECT_EQ(refusals, 1) << before;
        EXPECT_EQ(answered.size(), static_cast<std::size_t>(before)) << answers;
    }
    EXPECT_TRUE(call("status").ok);
}

TEST_F(ControlServerTest, HoldsBackAClientThatNeverReadsWithoutStarvingOthersOrLosingAnswers) {
    constexpr std::size_t maxPendingOutputBytes = 256 * 1024;
    startServer(ControlServer::Options{.maxPendingOutputBytes = maxPendingOutputBytes});
    // Non-blocking, so that a full socket shows up as a poll timeout and does not hang the writer
    // thread.
    const int greedy = connectRaw(socketPath, true);
    const std::string line = "no request, and its answer goes unread\n";
    std::string lines;
    // Builds a block of whole lines. One line is 39 bytes, so the loop stops at 1681 lines, or
    // 65559 bytes, and the block can be sent again and again without a broken line at the seam.
    while (lines.size() < 64 * 1024) {
        lines += line;
    }
    // Far more than the server may hold back for one client; reaching it means no backpressure.
    constexpr std::size_t enough = 8 * 1024 * 1024;
    std::atomic<bool> othersServed = false;
    std::atomic<bool> writing = true;
    std::size_t sent = 0;
    bool stalled = false;
    bool cutOff = false;
    std::thread writer([&] {
        // Writes until the server stops reading (no room for a second) and someone else has
        // been served meanwhile.
        while (!(stalled && othersServed) && sent < enough) {
            pollfd entry{greedy, POLLOUT, 0};
            if (::poll(&entry, 1, 1000) == 0) {
                stalled = true;
                continue;
            }
            // Goes on where the last send stopped, even in the middle of a line. The stream is
            // therefore an unbroken repetition of `line`, and `sent` alone tells how many lines
            // went out.
            const ssize_t n = ::send(greedy, lines.data() + sent % lines.size(),
                                     lines.size() - sent % lines.size(), MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                cutOff = true;
                break;
            }
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                // New progress means the server has read again, so an earlier pause no longer
                // counts as a stall.
                stalled = false;
            }
        }
        writing = false;
    });
    EXPECT_TRUE(call("status").ok);
    // Must be read before othersServed is set, because that flag allows the writer to finish. Read
    // later, it could be false although the other client was served in time.
    const bool servedWhileWriting = writing;
    othersServed = true;
    // `sent` and `cutOff` are plain variables, so they may be read only after the join.
    writer.join();
    EXPECT_TRUE(servedWhileWriting) << "the other client waited for the greedy one";
    EXPECT_FALSE(cutOff);
    EXPECT_LT(sent, enough) << "the server never stopped reading";

    // Once it reads, the greedy client gets every answer.
    const auto answers = onClient([&] {
        std::string all;
        // Reading has to start before the rest is sent. The server has stopped reading until its
        // output drains, so sendAll could otherwise wait forever. Clearing the flags makes the
        // socket blocking again; with O_NONBLOCK set, readToEnd would stop at the first gap
        // between answers.
        std::thread reader([&] {
            ::fcntl(greedy, F_SETFL, 0);
            all = readToEnd(greedy);
        });
        // The last line may have gone out in part.
        if (sent % line.size() != 0) {
            sendAll(greedy, std::string_view(line).substr(sent % line.size()));
            sent += line.size() - sent % line.size();
        }
        ::shutdown(greedy, SHUT_WR);
        // Closing the write side tells the server that no more requests come. The reader returns
        // once the server has sent what it owes and closed.
        reader.join();
        return all;
    });
    ::close(greedy);
    // Each answer is one line, so counting line feeds counts answers, and a lost or doubled one
    // breaks the match.
    const auto count = static_cast<std::size_t>(std::count(answers.begin(), answers.end(), '\n'));
    EXPECT_EQ(count, sent / line.size());
    const auto first = answers.substr(0, answers.find('\n'));
    EXPECT_EQ(json::parse(first, nullptr, false)["error"]["code"], ControlProtocol::parseError);
}

TEST_F(ControlServerTest, SendsALongAnswerWholeAndRefusesOneTooLargeToMake) {
    // Limits lowered so that a few headsets reach them.
    constexpr std::size_t maxPendingOutputBytes = 64 * 1024;
    constexpr std::size_t maxAnswerBytes = 256 * 1024;
    startServer(ControlServer::Options{.maxPendingOutputBytes = maxPendingOutputBytes,
                                       .maxAnswerBytes = maxAnswerBytes});
    // Leaves 1024 bytes of the line limit for the JSON around the name and the number appended to
    // it.
    const std::string name(ControlProtocol::maxLineBytes - 1024, 'n');
    // Lives outside the loop over the cases because the headsets stay in the simulated world; the
    // second case only adds those still missing.
    std::size_t headsets = 0;
    struct Case {
        std::size_t answerBytes;
        const char* refusal; // null: answered
    };
    // The first list is at least 128 KiB, twice the pending output limit but meant to stay under
    // the 256 KiB answer limit, so it must arrive whole. The second is at least 320 KiB, which is
    // over the answer limit.
    const std::vector<Case> cases = {
        {2 * maxPendingOutputBytes, nullptr},
        {maxAnswerBytes + maxPendingOutputBytes, ControlProtocol::tooLarge},
    };
    for (const auto& c : cases) {
        const auto outcome = onClient([&] {
            ControlClient client;
            std::string error;
            EXPECT_TRUE(client.connect(socketPath, error)) << error;
            // Headsets with names as long as a request allows make the list as long as needed.
            for (; headsets * name.size() < c.answerBytes; ++headsets) {
                EXPECT_TRUE(client.request("headset-add",
                                           {{"name", name + std::to_string(headsets)}}, 30, error))
                    << error;
            }
            auto listed = client.request("headsets", json::object(), 60, error);
            EXPECT_TRUE(listed.has_value()) << error;
            // The connection serves on either way.
            auto status = client.request("status", json::object(), 30, error);
            // A request without an answer becomes a default Answer, so the checks below can still
            // run after the failure has been reported.
            return std::make_pair(listed.value_or(ControlProtocol::Answer{}),
                                  status.has_value() && status->ok);
        });
        const auto& [listed, stillServing] = outcome;
        if (c.refusal) {
            EXPECT_FALSE(listed.ok);
            EXPECT_EQ(listed.errorCode, c.refusal);
        } else {
            EXPECT_TRUE(listed.ok) << listed.errorCode;
            // Must be an ASSERT, since back() on an empty array is undefined.
            ASSERT_EQ(listed.result["headsets"].size(), headsets);
            // Names end in the running number, so the last entry shows that the list was neither
            // cut short nor reordered.
            EXPECT_EQ(listed.result["headsets"].back()["name"],
                      name + std::to_string(headsets - 1));
        }
        EXPECT_TRUE(stillServing) << c.answerBytes;
    }
}

TEST_F(ControlServerTest, PausesAcceptingWhenOutOfDescriptorsAndWarnsOnce) {
    std::mutex mutex;
    std::vector<std::string> warnings;
    // The lock allows the callback to come from a different thread than the one that reads the
    // list.
    startServer(ControlServer::Options{.warn = [&](const std::string& warning) {
        std::lock_guard lock(mutex);
        warnings.push_back(warning);
    }});
    const auto warned = [&] {
        std::lock_guard lock(mutex);
        return warnings.size();
    };
    // The clients' sockets exist before the descriptor table is full; connecting needs none.
    std::vector<int> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(::socket(AF_UNIX, SOCK_STREAM, 0));
    }
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    // Only the soft limit is lowered, which an ordinary process may raise again up to the hard
    // limit. At 1024 or fewer, filling the table takes little time.
    lowered.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 1024);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> filler;
    // Takes every free descriptor; dup fails once the table is full and that ends the loop.
    for (int fd; (fd = ::dup(0)) >= 0;) {
        filler.push_back(fd);
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    for (const int fd : clients) {
        // The kernel completes a connect on a listening Unix socket by queueing it. The shortage
        // is felt at accept, which needs a new descriptor in this same process.
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (warned() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    // A spinning loop costs a whole core; pausing costs next to nothing.
    timespec before{};
    timespec after{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    // The process clock adds up the time of all threads, so a server spinning on any thread would
    // show. Over 1.5 seconds of sleep it would cost about 1.5, while the bound further down allows
    // 0.375, a quarter of one core.
    const double cpuSeconds = static_cast<double>(after.tv_sec - before.tv_sec) +
                              static_cast<double>(after.tv_nsec - before.tv_nsec) / 1e9;

    // Descriptors and limit are restored before the checks below, because a failing ASSERT leaves
    // the test at once and would leave later tests with a full table.
    for (const int fd : filler) {
        ::close(fd);
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_LT(cpuSeconds, 0.375);
    // The next line reads the first entry, so an empty list has to stop the test here.
    ASSERT_EQ(warned(), 1u);
    EXPECT_THAT(warnings[0], ::testing::HasSubstr("Too many open files"));

    // With descriptors free again, the clients that waited are served.
    const auto answers = onClient([&] {
        std::vector<json> got;
        for (const int fd : clients) {
            const std::string request = ControlProtocol::encodeRequest("status", json::object());
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            ::shutdown(fd, SHUT_WR);
            got.push_back(json::parse(readToEnd(fd), nullptr, false));
            ::close(fd);
        }
        return got;
    });
    for (const auto& answer : answers) {
        EXPECT_EQ(answer["ok"], true) << answer;
    }
    // Recovering and serving the waiting clients must not add a second warning.
    EXPECT_EQ(warned(), 1u);
}

TEST_F(ControlServerTest, AnswersPipelinedRequestsInOrderAndALastLineWithoutLineFeed) {
    constexpr int count = 60; // well past the requests one connection may have in flight
    const auto answers = onClient([&] {
        ControlClient client;
        std::string error;
        EXPECT_TRUE(client.connect(socketPath, error)) << error;
        std::string all;
        for (int i = 0; i < count; ++i) {
            // Two different commands take turns, so answers swapped between neighbours would show
            // in the identifiers checked below.
            all +=
                ControlProtocol::encodeRequest(i % 2 ? "screens" : "headsets", json::object(), i);
        }
        client.sendRaw(all);
        return readAnswers(client, count);
    });
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(answers[static_cast<std::size_t>(i)]["id"], i);
        EXPECT_EQ(answers[static_cast<std::size_t>(i)]["ok"], true);
    }

    // A client that sends its last request and closes its side still gets the answer.
    const auto last = onClient([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socketPath.c_str());
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // No line feed follows. Closing the write side has to end the line for the server, and the
        // read side stays open for the answer.
        const std::string request = R"({"v":1,"id":"last","cmd":"status"})";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        std::string got;
        char chunk[4096];
        for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
            got.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return got;
    });
    EXPECT_EQ(json::parse(last)["id"], "last");
}

TEST_F(ControlServerTest, RefusesAPeerOfAnotherUser) {
    // The server takes this process for a stranger: it expects another user.
    startServer(::getuid() + 1);
    const auto outcome = onClient([&] {
        ControlClient client;
        std::string error;
        EXPECT_TRUE(client.connect(socketPath, error)) << error;
        client.sendRaw(ControlProtocol::encodeRequest("lock", json::object(), 1));
        // The stranger is told why before the connection closes, so the refusal must be readable
        // first and the close must follow it.
        const auto line = client.readLine(30);
        return std::make_pair(line.value_or(""), client.waitForClose(30));
    });
    EXPECT_EQ(json::parse(outcome.first)["error"]["code"], ControlProtocol::forbidden);
    EXPECT_TRUE(outcome.second);
    // Lets the main loop finish whatever is queued. If the lock request had slipped through, it
    // would take effect here and the dictionary would show it.
    dispatch::RunLoop::main().runUntilIdle();
    const auto session = SimulatedWorld::current().loginSession().copyCurrentDictionary();
    EXPECT_FALSE(session->contains(platform::LoginSession::screenIsLockedKey))
        << "the stranger's request never ran";

    // The command line must pass the same refusal on, both as its exit status and in its JSON
    // output.
    const auto result = cli({"--json", "lock"});
    EXPECT_EQ(result.status, ControlCommandLine::exitRefused);
    EXPECT_EQ(result.json()["error"]["code"], ControlProtocol::forbidden);
}

// A menu entry whose action opens a modal alert, as the keyword command does.
class AlertingDelegate : public platform::MenuDelegate {
public:
    void menuNeedsUpdate(platform::Menu& menu) override {
        // The menu may ask for an update more than once, so the entries are rebuilt from nothing;
        // otherwise each update would add another copy.
        menu.removeAllItems();
        // The action keeps a plain `this`, so the delegate has to live as long as the entry can be
        // clicked.
        menu.addItemWithTitle(
            "Custom keyword",
            [this] {
                auto alert =
                    SimInterfaceFactory(sim::SimulatedWorld::current().alerts()).makeAlert();
                alert->setMessageText("Keyword");
                alert->addButtonWithTitle("Save");
                alert->addButtonWithTitle("Cancel");
                alert->setAccessoryTextField("old", "e.g. Studio", 288, 24);
                // The action waits here until somebody answers the alert. `typed` is read
                // afterwards, when the field holds the final text.
                response = alert->runModal();
                typed = alert->accessoryTextFieldValue();
            },
            "");
    }
    // Zero stands for no answer yet; the test waits for it to change.
    platform::Alert::ModalResponse response = 0;
    std::string typed;
};

// A status item whose one entry opens a modal alert, as the keyword entry does.
struct AlertingMenu {
    std::shared_ptr<platform::StatusItem> item;
    std::shared_ptr<AlertingDelegate> delegate;
};

AlertingMenu statusItemWithAlertingMenu() {
    auto item = SimulatedWorld::current().statusBar().statusItemWithLength(
        platform::StatusBar::variableLength);
    auto delegate = std::make_shared<AlertingDelegate>();
    auto menu = SimInterfaceFactory(SimulatedWorld::current().alerts()).makeMenu();
    menu->setAutoenablesItems(false);
    menu->setDelegate(delegate);
    item->setMenu(menu);
    return {item, delegate};
}

TEST_F(ControlServerTest, AModalAlertOpenedByAClickLeavesTheSurfaceServingItsAnswer) {
    const AlertingMenu alerting = statusItemWithAlertingMenu();
    const auto& delegate = alerting.delegate;

    // One client clicks; while the alert waits, a second client sees it and answers it.
    const auto outcome = onClient([&] {
        // The click must be answered while the alert is still open. If its answer waited for the
        // action to return, the client would never get to the alert-answer below. The entry is
        // also found despite the different case of its first letter.
        const auto clicked = runCommandLine({"--json", "click", "custom keyword"});
        CommandLineResult status;
        const auto alertShowing = [&status] {
            const json shown = status.json();
            return shown.is_object() && shown["alert"].is_object();
        };
        // The answer to the click may come before the alert is up, so the status is asked
        // repeatedly, up to 1000 times.
        for (int i = 0; i < 1000 && !alertShowing(); ++i) {
            status = runCommandLine({"--json", "status"});
        }
        // "save" has to match the button "Save". The two words after it are joined by a space into
        // the text of the field, "Studio Headset".
        const auto answered =
            runCommandLine({"--json", "alert-answer", "save", "Studio", "Headset"});
        return std::make_tuple(clicked, status, answered);
    });
    const auto& [clicked, status, answered] = outcome;
    EXPECT_EQ(clicked.status, 0) << clicked.err;
    EXPECT_EQ(clicked.json()["title"], "Custom keyword");
    const json alert = status.json()["alert"];
    EXPECT_EQ(alert["message"], "Keyword");
    EXPECT_EQ(alert["buttons"], json({"Save", "Cancel"}));
    EXPECT_EQ(alert["fieldText"], "old");
    EXPECT_EQ(alert["placeholder"], "e.g. Studio");
    EXPECT_EQ(answered.status, 0) << answered.err;
    EXPECT_TRUE(answered.json()["alertShowing"].get<bool>());

    // The client is done, but the action may not have returned from runModal yet. The loop runs
    // until the response is stored, and `typed` is set in the same action.
    dispatch::RunLoop::main().runUntil([&] { return delegate->response != 0; }, 60);
    EXPECT_EQ(delegate->response, platform::Alert::firstButtonReturn);
    EXPECT_EQ(delegate->typed, "Studio Headset");
}

// An answer queued before the click ends the alert at once, so the click answers after it; the
// text after -- reaches the alert as typed.
TEST_F(ControlServerTest, AnAlertAnsweredAheadGetsTheTextGivenAfterTheEndOfOptions) {
    const AlertingMenu alerting = statusItemWithAlertingMenu();
    const auto queued = cli({"--json", "alert-answer", "save", "--", "-h"});
    EXPECT_EQ(queued.json(), json({{"pending", 1}, {"alertShowing", false}}));
    const auto clicked = cli({"--json", "click", "custom keyword"});
    EXPECT_EQ(clicked.status, 0) << clicked.err;
    EXPECT_EQ(alerting.delegate->response, platform::Alert::firstButtonReturn);
    EXPECT_EQ(alerting.delegate->typed, "-h");
}

// A connection that never sends a whole line holds one of the few places for nothing; one that
// has sent a request is a client (a script between its steps, a click waiting on an alert) and
// keeps its place.
TEST_F(ControlServerTest, ClosesAConnectionThatNeverSendsALineButKeepsAClientBetweenRequests) {
    startServer(ControlServer::Options{.idleTimeout = std::chrono::milliseconds(200)});
    const AlertingMenu alerting = statusItemWithAlertingMenu();

    const auto outcome = onClient([&] {
        ControlClient clicker;
        std::string error;
        EXPECT_TRUE(clicker.connect(socketPath, error)) << error;
        // Sent raw and left unread, so the connection has one whole request behind it and an
        // answer still to collect.
        clicker.sendRaw(ControlProtocol::encodeRequest("click", {{"entry", "custom keyword"}}, 1));
        // Goes on only when the alert is up, so that the click is under way while the other two
        // connections time out.
        for (int i = 0; i < 1000; ++i) {
            const json shown = runCommandLine({"--json", "status"}).json();
            if (shown.is_object() && shown["alert"].is_object()) {
                break;
            }
        }
        ControlClient silent;
        EXPECT_TRUE(silent.connect(socketPath, error)) << error;
        ControlClient unfinished;
        EXPECT_TRUE(unfinished.connect(socketPath, error)) << error;
        // Bytes without a line feed are no request, so this connection must be closed just like
        // the silent one.
        unfinished.sendRaw("{\"v\":1,\"cmd\":");
        const bool silentClosed = silent.waitForClose(30);
        const bool unfinishedClosed = unfinished.waitForClose(30);
        // The clicker waited on the alert all that time, many timeouts long.
        runCommandLine({"--json", "alert-answer", "save", "Studio"});
        const auto clicked = clicker.readLine(30);
        // And stays between requests: well past the timeout it is still served.
        const bool clickerClosed = clicker.waitForClose(1);
        clicker.sendRaw(ControlProtocol::encodeRequest("status", json::object(), 2));
        const auto status = clicker.readLine(30);
        return std::make_tuple(silentClosed, unfinishedClosed, clicked.value_or(""), clickerClosed,
                               status.value_or(""));
    });
    const auto& [silentClosed, unfinishedClosed, clicked, clickerClosed, status] = outcome;
    EXPECT_TRUE(silentClosed);
    EXPECT_TRUE(unfinishedClosed);
    const json answer = json::parse(clicked, nullptr, false);
    EXPECT_EQ(answer["ok"], true) << clicked;
    EXPECT_EQ(answer["result"]["title"], "Custom keyword");
    EXPECT_FALSE(clickerClosed);
    EXPECT_EQ(json::parse(status, nullptr, false)["id"], 2) << status;
}

class TerminationDelegate : public platform::ApplicationDelegate {
public:
    void applicationDidFinishLaunching() override {}
    void applicationWillTerminate() override { ++willTerminate; }
    // A counter and not a flag, so a second call during one quit would be noticed.
    int willTerminate = 0;
};

TEST_F(ControlServerTest, QuitAnswersThenTerminatesAndTheClientSeesTheAgentGo) {
    auto delegate = std::make_shared<TerminationDelegate>();
    SimulatedWorld::current().application().setDelegate(delegate);
    // The client gets a thread of its own because this one has to run the main loop, where the
    // application terminates.
    auto future = std::async(std::launch::async, [&] {
        return runCommandLine({"--json", "quit"});
    });
    dispatch::RunLoop::main().runUntil(
        [] { return SimulatedWorld::current().application().isTerminating(); }, 60);
    EXPECT_EQ(delegate->willTerminate, 1);
    // What the entry code does once the application's run returns.
    server.reset();
    // Collected only after the server is gone, since the client waits to see the agent go before
    // it reports success.
    const auto result = future.get();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.json(), json({{"terminating", true}}));
}

} // namespace
} // namespace halcyra::sim
