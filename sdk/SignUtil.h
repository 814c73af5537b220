// The ad SDK's Android-side utility class: the signing certificate's SHA-1 fingerprint and
// sharing a text. RegisterSignUtil adds the in-process version of the class: its fingerprint is
// that of the certificate text in the setting android.signingCertificate, and shared texts are
// logged ("share: ...") and kept.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace keel::engine {
class InProcessAndroid;
}

namespace keel::sdk {

inline constexpr const char* kSignUtilClass = "com.keel.adsupport.SignUtil";

// Texts shared through the in-process class, oldest first.
class SharedTexts {
public:
    std::vector<std::string> texts;
};

// Registers the class on `android`; returns where its shared texts are kept.
std::shared_ptr<SharedTexts> RegisterSignUtil(engine::InProcessAndroid& android);

// "AA:BB:...": the SHA-1 of `certificate` as colon-separated upper-case hex pairs.
std::string Sha1Fingerprint(const std::string& certificate);

}  // namespace keel::sdk
