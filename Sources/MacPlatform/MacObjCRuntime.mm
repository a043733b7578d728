#include "MacPlatform/MacObjCRuntime.h"

#include "MacPlatform/ObjCExceptionBoundary.h"
#include "MacPlatform/ObjCObjectHandle.h"
#include "MacPlatform/ObjCValueBridging.h"

#include <Block.h>
#include <cctype>
#include <cstdint>
#include <objc/runtime.h>
#include <optional>
#include <span>
#include <string_view>

namespace halcyra::platform {

namespace {

// Calls with more arguments than this are refused; the framework's methods take at most two.
constexpr std::size_t maximumArguments = 2;

// One argument as the implementation receives it.
struct RawArgument {
    bool isObject;
    id object;
    BOOL flag;
};

// The type codes of a method's return value and arguments, read from its whole type encoding.
// GCC's runtime counts a block argument ("@?") as two arguments, so its per-argument functions
// cannot be used; this reads one type at a time, with its qualifiers and offset.
class TypeEncodingReader {
public:
    explicit TypeEncodingReader(const char* encoding)
        : rest_(encoding != nullptr ? encoding : "") {}

    // The next type's code ('@' for an object or a block), or none at the end.
    std::optional<char> next() {
        while (!rest_.empty() &&
               std::string_view("rnNoORV").find(rest_.front()) != std::string_view::npos) {
            rest_.remove_prefix(1);
        }
        if (rest_.empty()) {
            return std::nullopt;
        }
        const char code = rest_.front();
        skipType();
        while (!rest_.empty() && (std::isdigit(static_cast<unsigned char>(rest_.front())) != 0 ||
                                  rest_.front() == '+' || rest_.front() == '-')) {
            rest_.remove_prefix(1);
        }
        return code;
    }

private:
    void skipType() {
        if (rest_.empty()) {
            return;
        }
        const char code = rest_.front();
        rest_.remove_prefix(1);
        switch (code) {
        case '@':
            if (!rest_.empty() && rest_.front() == '?') {
                rest_.remove_prefix(1); // a block
            } else if (!rest_.empty() && rest_.front() == '"') {
                const auto close = rest_.find('"', 1);
                rest_.remove_prefix(close == std::string_view::npos ? rest_.size() : close + 1);
            }
            break;
        case '^':
            skipType();
            break;
        case '{':
            skipNested('{', '}');
            break;
        case '(':
            skipNested('(', ')');
            break;
        case '[':
            skipNested('[', ']');
            break;
        default:
            break;
        }
    }

    void skipNested(char open, char close) {
        int depth = 1;
        while (!rest_.empty() && depth > 0) {
            depth += rest_.front() == open ? 1 : rest_.front() == close ? -1 : 0;
            rest_.remove_prefix(1);
        }
    }

    std::string_view rest_;
};

template <typename R, typename... Passed>
R callThrough(IMP implementation, id self, SEL selector, std::span<const RawArgument> rest,
              Passed... passed) {
    if constexpr (sizeof...(Passed) < maximumArguments) {
        if (!rest.empty()) {
            const RawArgument& next = rest.front();
            if (next.isObject) {
                return callThrough<R>(implementation, self, selector, rest.subspan(1), passed...,
                                      next.object);
            }
            return callThrough<R>(implementation, self, selector, rest.subspan(1), passed...,
                                  next.flag);
        }
    }
    return reinterpret_cast<R (*)(id, SEL, Passed...)>(implementation)(self, selector, passed...);
}

template <typename R>
ObjCValue callBoxed(IMP implementation, id self, SEL selector,
                    std::span<const RawArgument> arguments, const char* encoding) {
    const R result = callThrough<R>(implementation, self, selector, arguments);
    if constexpr (std::is_floating_point_v<R>) {
        return ObjCValue::Number{encoding, static_cast<double>(result)};
    } else if constexpr (std::is_signed_v<R>) {
        return ObjCValue::Number{encoding, static_cast<std::int64_t>(result)};
    } else {
        return ObjCValue::Number{encoding, static_cast<std::uint64_t>(result)};
    }
}

// Calls and converts by the return type code; none when the type is one we cannot call safely.
std::optional<ObjCValue> callByReturnType(char code, IMP implementation, id self, SEL selector,
                                          std::span<const RawArgument> arguments) {
    switch (code) {
    case '@':
    case '#':
        return valueFromObject(callThrough<id>(implementation, self, selector, arguments));
    case 'v':
        callThrough<void>(implementation, self, selector, arguments);
        return ObjCValue{};
    case 'c':
        return callBoxed<signed char>(implementation, self, selector, arguments, "c");
    case 'C':
        return callBoxed<unsigned char>(implementation, self, selector, arguments, "C");
    case 'B':
        return callBoxed<bool>(implementation, self, selector, arguments, "B");
    case 's':
        return callBoxed<short>(implementation, self, selector, arguments, "s");
    case 'S':
        return callBoxed<unsigned short>(implementation, self, selector, arguments, "S");
    case 'i':
        return callBoxed<int>(implementation, self, selector, arguments, "i");
    case 'I':
        return callBoxed<unsigned int>(implementation, self, selector, arguments, "I");
    // "l" and "L" are 32-bit quantities in every encoding (a 64-bit long encodes as "q").
    case 'l':
        return callBoxed<std::int32_t>(implementation, self, selector, arguments, "l");
    case 'L':
        return callBoxed<std::uint32_t>(implementation, self, selector, arguments, "L");
    case 'q':
        return callBoxed<long long>(implementation, self, selector, arguments, "q");
    case 'Q':
        return callBoxed<unsigned long long>(implementation, self, selector, arguments, "Q");
    case 'f':
        return callBoxed<float>(implementation, self, selector, arguments, "f");
    case 'd':
        return callBoxed<double>(implementation, self, selector, arguments, "d");
    default:
        return std::nullopt;
    }
}

// The reason of an exception caught by the boundary, for the value a raising call gives.
ObjCValue raisedValue(void* exception) {
    NSString* reason = nil;
    if (exception != nullptr &&
        class_respondsToSelector(object_getClass(static_cast<id>(exception)), @selector(reason))) {
        runCatchingObjCException([&] { reason = [static_cast<NSException*>(exception) reason]; });
    }
    const char* utf8 = reason != nil ? [reason UTF8String] : nullptr;
    return ObjCValue::Error{utf8 != nullptr ? utf8 : "exception"};
}

bool isFlagCode(char code) {
    return code == 'c' || code == 'C' || code == 'B';
}

// The implementation of `method` behind the port's calling shape.
ObjCImplementation implementationOf(Method method) {
    if (method == nullptr) {
        return {};
    }
    IMP implementation = method_getImplementation(method);
    if (implementation == nullptr) {
        return {};
    }
    SEL selector = method_getName(method);
    TypeEncodingReader reader(method_getTypeEncoding(method));
    const char returnCode = reader.next().value_or('\0');
    // The receiver and the selector come first.
    if (reader.next() != '@' || reader.next() != ':') {
        return {};
    }
    std::vector<char> argumentCodes;
    while (const auto code = reader.next()) {
        argumentCodes.push_back(*code);
    }
    return [implementation, selector, argumentCodes, returnCode](
               const ObjCObjectRef& self, const std::vector<ObjCArgument>& arguments) -> ObjCValue {
        id receiver = static_cast<id>(ObjCObjectHandle::unwrap(self));
        if (receiver == nil || arguments.size() != argumentCodes.size() ||
            arguments.size() > maximumArguments) {
            return {};
        }
        @autoreleasepool {
            std::vector<RawArgument> raw;
            std::vector<id> blocks; // copied here, released after the call
            bool fits = true;
            for (std::size_t index = 0; index < arguments.size() && fits; ++index) {
                const char code = argumentCodes[index];
                if (const auto* object = std::get_if<ObjCObjectRef>(&arguments[index])) {
                    fits = code == '@';
                    raw.push_back({true, static_cast<id>(ObjCObjectHandle::unwrap(*object)), NO});
                } else if (const auto* flag = std::get_if<bool>(&arguments[index])) {
                    fits = isFlagCode(code);
                    raw.push_back({false, nil, *flag ? YES : NO});
                } else {
                    fits = code == '@';
                    id block = copiedBlockFromCallback(std::get<ObjCBlock>(arguments[index]));
                    blocks.push_back(block);
                    raw.push_back({true, block, NO});
                }
            }
            std::optional<ObjCValue> result;
            if (fits) {
                void* exception = nullptr;
                if (!runCatchingObjCException(
                        [&] {
                            result = callByReturnType(returnCode, implementation, receiver,
                                                      selector, raw);
                        },
                        &exception)) {
                    result = raisedValue(exception);
                }
            }
            // The framework copies a block it keeps; ours is released once, here.
            for (id block : blocks) {
                Block_release(block);
            }
            return result.value_or(ObjCValue{});
        }
    };
}

Class classOfHandle(const ObjCObjectRef& cls) {
    id object = static_cast<id>(ObjCObjectHandle::unwrap(cls));
    if (object == nil || !class_isMetaClass(object_getClass(object))) {
        return Nil;
    }
    return static_cast<Class>(object);
}

} // namespace

ObjCObjectRef MacObjCRuntime::lookUpClass(const std::string& name) {
    Class found = objc_lookUpClass(name.c_str());
    if (found == Nil) {
        return nullptr;
    }
    // The port reaches methods without sending messages, and only a message runs the class's
    // +initialize; one harmless message runs it before anything else is used. A class that
    // raises there is not used. (Asking whether it answers the message may run it already.)
    bool initialized = false;
    @autoreleasepool {
        initialized = runCatchingObjCException([&] {
            if (class_respondsToSelector(object_getClass(static_cast<id>(found)),
                                         @selector(self))) {
                (void)[static_cast<id>(found) self];
            }
        });
    }
    if (!initialized) {
        return nullptr;
    }
    return ObjCObjectHandle::wrap(found);
}

bool MacObjCRuntime::respondsToSelector(const ObjCObjectRef& receiver,
                                        const std::string& selector) {
    id object = static_cast<id>(ObjCObjectHandle::unwrap(receiver));
    if (object == nil) {
        return false;
    }
    // Asked of the object itself, so an override (a forwarding object's) gives the answer.
    SEL respondsSelector = @selector(respondsToSelector:);
    Method method = class_getInstanceMethod(object_getClass(object), respondsSelector);
    IMP implementation = method != nullptr ? method_getImplementation(method) : nullptr;
    if (implementation == nullptr) {
        return false;
    }
    @autoreleasepool {
        using Responds = BOOL (*)(id, SEL, SEL);
        SEL asked = sel_registerName(selector.c_str());
        BOOL answer = NO;
        // An override that raises answers no.
        if (!runCatchingObjCException([&] {
                answer =
                    reinterpret_cast<Responds>(implementation)(object, respondsSelector, asked);
            })) {
            return false;
        }
        return answer != NO;
    }
}

ObjCObjectRef MacObjCRuntime::classOf(const ObjCObjectRef& object) {
    id instance = static_cast<id>(ObjCObjectHandle::unwrap(object));
    return instance == nil ? nullptr : ObjCObjectHandle::wrap(object_getClass(instance));
}

ObjCImplementation MacObjCRuntime::instanceMethodImplementation(const ObjCObjectRef& cls,
                                                                const std::string& selector) {
    Class found = classOfHandle(cls);
    if (found == Nil) {
        return {};
    }
    return implementationOf(class_getInstanceMethod(found, sel_registerName(selector.c_str())));
}

ObjCImplementation MacObjCRuntime::classMethodImplementation(const ObjCObjectRef& cls,
                                                             const std::string& selector) {
    Class found = classOfHandle(cls);
    if (found == Nil) {
        return {};
    }
    return implementationOf(class_getClassMethod(found, sel_registerName(selector.c_str())));
}

ObjCValue MacObjCRuntime::valueForKey(const ObjCObjectRef& object, const std::string& key) {
    id target = static_cast<id>(ObjCObjectHandle::unwrap(object));
    if (target == nil) {
        return {};
    }
    @autoreleasepool {
        NSString* name = [NSString stringWithUTF8String:key.c_str()];
        ObjCValue value;
        // An undefined key raises on both runtimes, and so may a getter.
        if (!runCatchingObjCException(
                [&] { value = valueFromObject([target valueForKey:name]); })) {
            ++raisedKeyReads_;
            return {};
        }
        return value;
    }
}

} // namespace halcyra::platform
