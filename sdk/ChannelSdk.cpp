/*
 * Exposes a ChannelSdk to the in-process Android layer as a Java-style class, so calls made by
 * class and method name end up in C++. Each entry checks its argument count, converts the
 * arguments, calls the one shared sdk object and returns an empty value. Instances carry only the
 * class name, so however many are constructed, they all drive the same sdk.
 */
#include "sdk/ChannelSdk.h"

#include <utility>

#include "engine/android/InProcessAndroid.h"

namespace keel::sdk {
namespace {

using engine::AndroidArgs;
using engine::AndroidInstance;
using engine::AndroidValue;
using engine::InProcessAndroid;

// Keeps a null argument distinct from an empty string: null becomes nullopt, anything else must
// pass TextArg. Callers check the count first, so at() stays in range.
std::optional<std::string> OptionalText(const std::string& where, const AndroidArgs& args,
                                        size_t index) {
    if (std::holds_alternative<std::monostate>(args.at(index))) return std::nullopt;
    return InProcessAndroid::TextArg(where, args, index);
}

}  // namespace

void RegisterLibMain(InProcessAndroid& android, std::shared_ptr<ChannelSdk> sdk) {
    const std::string name = ChannelSdk::kLibMainClass;
    engine::AndroidClassDefinition libMain{name, {}, {}, {}, {}};
    libMain.construct = [name](const AndroidArgs& args) -> engine::AndroidRef {
        InProcessAndroid::ExpectCount(name + ".<init>", args, 0);
        return std::make_shared<AndroidInstance>(name);
    };
    // The helper borrows libMain by reference and runs only during registration; the stored lambda
    // outlives it, so it copies the sdk pointer, the error label and the member pointer.
    auto noArgs = [&](const char* method, void (ChannelSdk::*call)()) {
        libMain.methods[method] = [sdk, where = name + "." + method, call](
                                      AndroidInstance&, const AndroidArgs& args) {
            InProcessAndroid::ExpectCount(where, args, 0);
            ((*sdk).*call)();
            return AndroidValue{};
        };
    };
    noArgs("Login", &ChannelSdk::Login);
    noArgs("LoginOneButton", &ChannelSdk::LoginOneButton);
    noArgs("NameVerify", &ChannelSdk::NameVerify);
    noArgs("Destory", &ChannelSdk::Destory);
    libMain.methods["Init"] = [sdk, where = name + ".Init"](AndroidInstance&,
                                                            const AndroidArgs& args) {
        InProcessAndroid::ExpectCount(where, args, 2);
        // The activity must be non-null but goes no further; the sdk receives only the text at
        // index 1.
        if (!InProcessAndroid::Arg<engine::AndroidRef>(where, args, 0)) {
            throw engine::AndroidError(where + ": the activity is null");
        }
        sdk->Init(InProcessAndroid::TextArg(where, args, 1));
        return AndroidValue{};
    };
    libMain.methods["LoginByRole"] = [sdk, where = name + ".LoginByRole"](AndroidInstance&,
                                                                          const AndroidArgs& args) {
        InProcessAndroid::ExpectCount(where, args, 1);
        sdk->LoginByRole(InProcessAndroid::TextArg(where, args, 0));
        return AndroidValue{};
    };
    libMain.methods["SelectRole"] = [sdk, where = name + ".SelectRole"](AndroidInstance&,
                                                                        const AndroidArgs& args) {
        InProcessAndroid::ExpectCount(where, args, 4);
        // Any of the four may be null, unlike the LoginByRole text, which goes straight through
        // TextArg.
        sdk->SelectRole(OptionalText(where, args, 0), OptionalText(where, args, 1),
                        OptionalText(where, args, 2), OptionalText(where, args, 3));
        return AndroidValue{};
    };
    // Comes last because libMain is moved from here, with its method table complete.
    android.RegisterClass(std::move(libMain));
}

}  // namespace keel::sdk
