/*
 * Computes a SHA-1 fingerprint with Nettle and builds the in-process class that serves it to
 * callers and keeps the texts they share. RegisterSignUtil fills a class definition with lambdas,
 * hands it to the runtime and returns the text store, which the ShareGame lambda owns jointly with
 * the caller. Each lambda checks its argument count before it reads an argument.
 */
#include "sdk/SignUtil.h"

#include <nettle/sha1.h>

#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/android/InProcessAndroid.h"

namespace keel::sdk {

using engine::AndroidArgs;
using engine::AndroidInstance;
using engine::AndroidValue;
using engine::InProcessAndroid;

std::string Sha1Fingerprint(const std::string& certificate) {
    sha1_ctx context;
    sha1_init(&context);
    sha1_update(&context, certificate.size(), reinterpret_cast<const uint8_t*>(certificate.data()));
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(&context, SHA1_DIGEST_SIZE, digest);
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The high four bits come first: byte 0x3A gives "3A". A colon precedes each pair but the
    // first, so the 20 bytes make 59 characters.
    for (uint8_t byte : digest) {
        if (!out.empty()) out += ':';
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}

std::shared_ptr<SharedTexts> RegisterSignUtil(InProcessAndroid& android) {
    auto shared = std::make_shared<SharedTexts>();
    const std::string name = kSignUtilClass;
    engine::AndroidClassDefinition util{name, {}, {}, {}, {}};
    util.construct = [name](const AndroidArgs& args) -> engine::AndroidRef {
        InProcessAndroid::ExpectCount(name + ".<init>", args, 0);
        return std::make_shared<AndroidInstance>(name);
    };
    // Both names get the same body and differ only in the name shown in errors. The activity must
    // not be null but is otherwise unused, and the setting is read at each call, so a changed
    // certificate shows in the next result.
    for (const char* method : {"getSHA1Fast", "getSha1"}) {
        util.staticMethods[method] = [where = name + "." + method](const AndroidArgs& args) {
            InProcessAndroid::ExpectCount(where, args, 1);
            auto activity = InProcessAndroid::Arg<engine::AndroidRef>(where, args, 0);
            if (!activity) throw engine::AndroidError(where + ": the activity is null");
            const std::string certificate = engine::Settings::Global().GetString(
                "android.signingCertificate", "keel debug signing certificate");
            return AndroidValue(Sha1Fingerprint(certificate));
        };
    }
    util.methods["ShareGame"] = [shared, where = name + ".ShareGame"](AndroidInstance&,
                                                                      const AndroidArgs& args) {
        InProcessAndroid::ExpectCount(where, args, 1);
        std::string text = InProcessAndroid::TextArg(where, args, 0);
        engine::LogInfo("share: " + text);
        // The move comes after the log line, which still needs the text.
        shared->texts.push_back(std::move(text));
        return AndroidValue{};
    };
    android.RegisterClass(std::move(util));
    return shared;
}

}  // namespace keel::sdk
