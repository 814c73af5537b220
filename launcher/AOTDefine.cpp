#include "launcher/AOTDefine.h"

namespace keel {

const std::vector<std::string>& AOTDefine::AOTMetaAssemblyNames() {
    static const std::vector<std::string> names{
        "RuntimeBase.dll",    // the language runtime's base library
        "RuntimeSystem.dll",  // the runtime's system library
        "RuntimeCore.dll",    // the runtime's core library
        "MyScripts.dll",      // the framework module (networking to platform services)
        "Tween.dll",          // the tween package, first image
        "TweenModules.dll",   // the tween package, second image
        "AD.dll",             // the rewarded-ads component
    };
    return names;
}

}  // namespace keel
