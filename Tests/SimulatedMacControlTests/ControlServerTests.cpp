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

#include <fstream>
#include <future>
#include <gmock/gmock.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace halcyra::sim {
namespace {

using nlohmann::json;
using testsupport::CommandLineResult;
using testsupport::ControlSurfaceTest;

std::vector<json> readAnswers(ControlClient& client, std::size_t count) {
    std::vector<json> answers;
    while (answers.size() < count) {
        const auto line = client.readLine(30);
        if (!line) {
            break;
        }
        answers.push_back(json::parse(*line, nullptr, false));
    }
    return answers;
}

using ControlServerTest = ControlSurfaceTest;

TEST_F(ControlServerTest, ServesAPrivateSocketAndRemovesItWhenDestroyed) {
    struct stat info {};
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
    server.reset();
    // What a killed agent leaves: a socket file nobody listens on.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    startServer();
    EXPECT_TRUE(call("status").ok);

    server.reset();
    std::ofstream(socketPath) << "not a socket";
    std::string error;
    EXPECT_EQ(ControlServer::start(*simulatedMac, {socketPath, {}, std::nullopt}, error), nullptr);
    EXPECT_NE(error.find("not a socket"), std::string::npos) << error;
    EXPECT_EQ(test::readFile(socketPath), "not a socket");
}

TEST_F(ControlServerTest, AnswersGarbageWithErrorsAndKeepsServing) {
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

TEST_F(ControlServerTest, CutsOffALineThatNeverEnds) {
    const auto outcome = onClient([&] {
        ControlClient client;
        std::string error;
        EXPECT_TRUE(client.connect(socketPath, error)) << error;
        client.sendRaw(std::string(ControlProtocol::maxLineBytes + 10, 'x'));
        const auto line = client.readLine(30);
        return std::make_pair(line.value_or(""), client.waitForClose(30));
    });
    EXPECT_EQ(json::parse(outcome.first)["error"]["code"], ControlProtocol::tooLong);
    EXPECT_TRUE(outcome.second);
    EXPECT_TRUE(call("status").ok);
}

TEST_F(ControlServerTest, AnswersPipelinedRequestsInOrderAndALastLineWithoutLineFeed) {
    constexpr int count = 60; // well past the requests one connection may have in flight
    const auto answers = onClient([&] {
        ControlClient client;
        std::string error;
        EXPECT_TRUE(client.connect(socketPath, error)) << error;
        std::string all;
        for (int i = 0; i < count; ++i) {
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
        const auto line = client.readLine(30);
        return std::make_pair(line.value_or(""), client.waitForClose(30));
    });
    EXPECT_EQ(json::parse(outcome.first)["error"]["code"], ControlProtocol::forbidden);
    EXPECT_TRUE(outcome.second);
    dispatch::RunLoop::main().runUntilIdle();
    const auto session = SimulatedWorld::current().loginSession().copyCurrentDictionary();
    EXPECT_FALSE(session->contains(platform::LoginSession::screenIsLockedKey))
        << "the stranger's request never ran";

    const auto result = cli({"--json", "lock"});
    EXPECT_EQ(result.status, ControlCommandLine::exitRefused);
    EXPECT_EQ(result.json()["error"]["code"], ControlProtocol::forbidden);
}

// A menu entry whose action opens a modal alert, as the keyword command does.
class AlertingDelegate : public platform::MenuDelegate {
public:
    void menuNeedsUpdate(platform::Menu& menu) override {
        menu.removeAllItems();
        menu.addItemWithTitle(
            "Custom keyword",
            [this] {
                auto alert =
                    SimInterfaceFactory(sim::SimulatedWorld::current().alerts()).makeAlert();
                alert->setMessageText("Keyword");
                alert->addButtonWithTitle("Save");
                alert->addButtonWithTitle("Cancel");
                alert->setAccessoryTextField("old", "e.g. Studio", 288, 24);
                response = alert->runModal();
                typed = alert->accessoryTextFieldValue();
            },
            "");
    }
    platform::Alert::ModalResponse response = 0;
    std::string typed;
};

TEST_F(ControlServerTest, AModalAlertOpenedByAClickLeavesTheSurfaceServingItsAnswer) {
    auto item = SimulatedWorld::current().statusBar().statusItemWithLength(
        platform::StatusBar::variableLength);
    auto delegate = std::make_shared<AlertingDelegate>();
    auto menu = SimInterfaceFactory(sim::SimulatedWorld::current().alerts()).makeMenu();
    menu->setAutoenablesItems(false);
    menu->setDelegate(delegate);
    item->setMenu(menu);

    // One client clicks; while the alert waits, a second client sees it and answers it.
    const auto outcome = onClient([&] {
        const auto clicked = runCommandLine({"--json", "click", "custom keyword"});
        CommandLineResult status;
        const auto alertShowing = [&status] {
            const json shown = status.json();
            return shown.is_object() && shown["alert"].is_object();
        };
        for (int i = 0; i < 1000 && !alertShowing(); ++i) {
            status = runCommandLine({"--json", "status"});
        }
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

    dispatch::RunLoop::main().runUntil([&] { return delegate->response != 0; }, 60);
    EXPECT_EQ(delegate->response, platform::Alert::firstButtonReturn);
    EXPECT_EQ(delegate->typed, "Studio Headset");
}

class TerminationDelegate : public platform::ApplicationDelegate {
public:
    void applicationDidFinishLaunching() override {}
    void applicationWillTerminate() override { ++willTerminate; }
    int willTerminate = 0;
};

TEST_F(ControlServerTest, QuitAnswersThenTerminatesAndTheClientSeesTheAgentGo) {
    auto delegate = std::make_shared<TerminationDelegate>();
    SimulatedWorld::current().application().setDelegate(delegate);
    auto future = std::async(std::launch::async, [&] {
        return runCommandLine({"--json", "quit"});
    });
    dispatch::RunLoop::main().runUntil(
        [] { return SimulatedWorld::current().application().isTerminating(); }, 60);
    EXPECT_EQ(delegate->willTerminate, 1);
    // What the entry code does once the application's run returns.
    server.reset();
    const auto result = future.get();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.json(), json({{"terminating", true}}));
}

} // namespace
} // namespace halcyra::sim
