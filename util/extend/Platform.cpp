/*
 * Connects utility calls to the device: Java calls for the toast, the engine clipboard, a form
 * POST and a search for a free port. PostRequest is a coroutine that fills the form, sends it,
 * waits for the answer and then runs one of two callbacks. The port functions build on each other,
 * from the list of used ports to a test of one port to the search.
 */
#include "util/extend/Platform.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/Clipboard.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/UserCallback.h"
#include "engine/web/WebRequest.h"
#include "util/PortTable.h"

namespace keel::extend {

void Platform::ShowToast(const std::string& toastMsg, bool isLong) {
    (void)isLong;
    engine::AndroidObject activity = getActivity();
    engine::AndroidClass toast("android.widget.Toast");
    engine::AndroidObject context = activity.Call<engine::AndroidObject>("getApplicationContext");
    // The runnable outlives this call, so it captures copies of the class, the context and the
    // message, not references.
    activity.Call("runOnUiThread", engine::AndroidRunnable{[toast, context, toastMsg] {
                      auto text = engine::AndroidObject::New("java.lang.String", toastMsg);
                      toast
                          .CallStatic<engine::AndroidObject>(
                              "makeText", context, text, toast.GetStatic<int32_t>("LENGTH_SHORT"))
                          .Call("show");
                  }});
}

engine::AndroidObject Platform::getActivity() {
    return engine::CurrentActivity();
}

void Platform::CopyToClibord(const std::string& line) {
    engine::Clipboard::SetText(line);
}

void Platform::SwitchPlatformFunction(const std::function<void()>& mobile,
                                      const std::function<void()>& editor) {
    (void)editor;
    if (mobile) mobile();
}

// The parameters are taken by value because the coroutine uses them after it has suspended, when
// the caller's own objects may be gone.
engine::FrameTask Platform::PostRequest(std::string url,
                                        std::function<void(engine::WebForm&)> dataField,
                                        std::function<void(const std::string&)> returnCall,
                                        std::function<void(const std::string&)> errorCall) {
    if (!dataField) throw engine::ArgumentError("dataField");
    engine::WebForm form;
    dataField(form);
    auto request = engine::WebRequest::Post(std::move(url), form.fields());
    // The setting is held between 1 second and one hour, so 0 or a negative value becomes 1;
    // clamping before the cast also keeps it within int.
    request->SetTimeout(static_cast<int>(std::clamp<int64_t>(
        engine::Settings::Global().GetInt("util.postRequest.timeoutSeconds", 10), 1, 3600)));
    // The answer is held in memory: a server that floods must not fill it.
    request->SetMaxBodyBytes(static_cast<uint64_t>(std::max<int64_t>(
        engine::Settings::Global().GetInt("util.postRequest.maxBodyBytes", 16 << 20), 1)));
    // The limits above are set before the request is sent.
    request->Send();
    co_await request;
    const auto result = request->result();
    if (result == engine::WebRequest::Result::ConnectionError ||
        result == engine::WebRequest::Result::ProtocolError) {
        // The error text is copied out of the request before user code runs. The log entry is
        // written whether or not an `errorCall` was given.
        const std::string error = request->error();
        if (errorCall) engine::CallUser("PostRequest errorCall", [&] { errorCall(error); });
        engine::LogError(error);
    } else if (returnCall) {
        const std::string body = request->text();
        engine::CallUser("PostRequest returnCall", [&] { returnCall(body); });
    }
    // Comes last because the result, error and body are read from the request above.
    request->Dispose();
}

std::vector<int> Platform::PortIsUsed() {
    return PortTable::Current().UsedPorts();
}

bool Platform::PortIsAvailable(int port) {
    const auto used = PortIsUsed();
    return std::find(used.begin(), used.end(), port) == used.end();
}

int Platform::GetFirstAvailablePort() {
    // The used ports are asked for again for each candidate: with 50000 and 50001 in use, the
    // third check returns 50002. Nothing is bound here, so the answer describes the moment of the
    // check and reserves nothing.
    for (int port = 50000; port <= 59999; ++port) {
        if (PortIsAvailable(port)) return port;
    }
    return -1;
}

}  // namespace keel::extend
