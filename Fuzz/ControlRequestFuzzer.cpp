// The control socket's request lines, as any local client may send them: parsing never throws,
// every refusal is a single well-formed answer line, and an accepted request reads back the same
// after it is written out again.
#include "Fuzz/FuzzCheck.h"
#include "SimulatedMacControl/ControlProtocol.h"

#include <string_view>

namespace {

using halcyra::sim::ControlProtocol;

bool oneLine(const std::string& line) {
    return !line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto parsed = ControlProtocol::parseRequest(line);
    if (const auto* error = std::get_if<ControlProtocol::Error>(&parsed)) {
        const std::string answer = ControlProtocol::encodeError(*error);
        HALCYRA_FUZZ_CHECK(oneLine(answer), answer);
        const auto read = ControlProtocol::parseAnswer(answer);
        HALCYRA_FUZZ_CHECK(read && !read->ok && read->errorCode == error->code, answer);
    } else {
        const auto& request = std::get<ControlProtocol::Request>(parsed);
        HALCYRA_FUZZ_CHECK(request.args.is_object() && !request.command.empty(), std::string(line));
        const std::string again =
            ControlProtocol::encodeRequest(request.command, request.args, request.id);
        HALCYRA_FUZZ_CHECK(oneLine(again), again);
        const auto reread = ControlProtocol::parseRequest(again);
        const auto* same = std::get_if<ControlProtocol::Request>(&reread);
        // Texts with bytes that are no UTF-8 cannot come this far: the parser refuses them.
        HALCYRA_FUZZ_CHECK(same && same->command == request.command && same->args == request.args &&
                               same->id == request.id,
                           again);
        const std::string result = ControlProtocol::encodeResult(request.id, request.args);
        HALCYRA_FUZZ_CHECK(oneLine(result), result);
    }
    ControlProtocol::parseAnswer(line);
    return 0;
}
