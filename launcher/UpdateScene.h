// The launcher's scenes: "Update" (build index 0), whose launcher object carries HotUpdate and
// the update screen's elements, and "main" (build index 1), which the root template fills.
#pragma once

#include <functional>

#include "engine/Scene.h"

namespace keel {

class HotUpdate;

// The name of the launcher's object in the update scene.
inline constexpr const char* kLauncherObjectName = "HotUpdate";

// Creates the launcher object and the update screen in `scene`:
//   pgsDownloader/val (filled image), pgsDownloader/txtProgress, pgsDownloader/txtSpeed (hidden),
//   Dialog (hidden) with txtTitle, txtMessage, btnOk and btnCancel.
void BuildUpdateScene(engine::Scene& scene);

// Sets the build list: 0 "Update", 1 "main". `buildMain` may add objects to the main scene.
void SetLauncherBuildList(std::function<void(engine::Scene&)> buildMain = {});

// The launcher component of the loaded update scene, or none.
HotUpdate* FindLauncher();

}  // namespace keel
