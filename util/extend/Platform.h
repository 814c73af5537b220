// Platform helpers of the utility class: an Android toast, the clipboard, the current Android
// activity, a form POST to a web endpoint, a search for a free local port and a choice between
// a device and an editor action. The Android calls raise engine::AndroidError where there is no
// Android runtime.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/FrameTask.h"
#include "engine/WebForm.h"
#include "engine/android/AndroidObject.h"

namespace keel::extend {

struct Platform {
    // Shows `toastMsg` as a short Android toast, built and shown on the Android user-interface
    // thread after this returns. `isLong` has no effect.
    static void ShowToast(const std::string& toastMsg, bool isLong);
    static engine::AndroidObject getActivity();
    // Puts `line` on the engine clipboard (and so on the system's, where there is one).
    static void CopyToClibord(const std::string& line);
    // Calls `mobile` when it is given; `editor` is never called on the device.
    static void SwitchPlatformFunction(const std::function<void()>& mobile,
                                       const std::function<void()>& editor);

    // A frame task: posts the form `dataField` fills to `url` (time-out: the setting
    // util.postRequest.timeoutSeconds, 10 by default) and hands the body to `returnCall`, or the
    // error text to `errorCall` and the error log. `dataField` is required.
    static engine::FrameTask PostRequest(std::string url,
                                         std::function<void(engine::WebForm&)> dataField,
                                         std::function<void(const std::string&)> returnCall,
                                         std::function<void(const std::string&)> errorCall);

    // The local ports now in use: TCP listeners, UDP listeners, then the local ports of TCP
    // connections (duplicates kept), from the system's tables.
    static std::vector<int> PortIsUsed();
    static bool PortIsAvailable(int port);
    // The lowest free port from 50000 to 59999, or -1.
    static int GetFirstAvailablePort();

    static void empty() {}
};

}  // namespace keel::extend
