// The platform the device is, and the fixed list of metadata images.
#include <gtest/gtest.h>

#include "engine/Application.h"
#include "engine/test/World.h"
#include "launcher/AOTDefine.h"
#include "launcher/Const.h"

namespace keel {
namespace {

using engine::RuntimePlatform;

// Checks the platform mapping and the metadata image list that the launcher relies on. The
// platform is global engine state, so each case sets it before asking for the mapped value, and
// desktop players and the editor all fall into PC.
TEST(Const, PlatformIsIosAndroidOrPc) {
    engine::test::World world;
    const struct {
        RuntimePlatform engine;
        PlatForm expected;
    } cases[] = {
        {RuntimePlatform::IPhonePlayer, PlatForm::IOS},
        {RuntimePlatform::Android, PlatForm::Android},
        {RuntimePlatform::LinuxPlayer, PlatForm::PC},
        {RuntimePlatform::WindowsEditor, PlatForm::PC},
        {RuntimePlatform::OSXPlayer, PlatForm::PC},
    };
    for (const auto& c : cases) {
        engine::Application::SetPlatform(c.engine);
        EXPECT_EQ(Const::GetCurPlatForm(), c.expected) << static_cast<int>(c.engine);
    }
    // The cases above compare by name and would still pass if the enumerators were reordered;
    // these lines fix the numbers themselves.
    EXPECT_EQ(static_cast<int>(PlatForm::Android), 0);
    EXPECT_EQ(static_cast<int>(PlatForm::IOS), 1);
    EXPECT_EQ(static_cast<int>(PlatForm::PC), 2);
}

TEST(AOTDefine, SevenImagesInOrder) {
    const auto& names = AOTDefine::AOTMetaAssemblyNames();
    // Stops here on a shorter list, because names[6] below would read past its end.
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names[3], "MyScripts.dll");
    EXPECT_EQ(names[6], "AD.dll");
    EXPECT_EQ(&names, &AOTDefine::AOTMetaAssemblyNames());  // built once
}

}  // namespace
}  // namespace keel
