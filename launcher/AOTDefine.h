// The module images whose ahead-of-time metadata the launcher supplements before the hot module
// runs; each is an asset of the same name in the scripts package.
#pragma once

#include <string>
#include <vector>

namespace keel {

class AOTDefine {
public:
    static const std::vector<std::string>& AOTMetaAssemblyNames();
};

}  // namespace keel
