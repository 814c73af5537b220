// The platform the device is, and the fixed list of metadata images.
#include <gtest/gtest.h>

#include "engine/Application.h"
#include "engine/test/World.h"
#include "launcher/AOTDefine.h"
#include "launcher/Const.h"

namespace keel {
namespace {

using engine::RuntimePlatform;

// Both phone platforms map to their own value, while each desktop player or editor listed counts
// as PC.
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
        // The platform is process-wide state, so each case overwrites the one before it.
        engine::Application::SetPlatform(c.engine);
        EXPECT_EQ(Const::GetCurPlatForm(), c.expected) << static_cast<int>(c.engine);
    }
    // Pins the numbers themselves, so reordering the enum fails here even though the cases above
    // would still pass.
    EXPECT_EQ(static_cast<int>(PlatForm::Android), 0);
    EXPECT_EQ(static_cast<int>(PlatForm::IOS), 1);
    EXPECT_EQ(static_cast<int>(PlatForm::PC), 2);
}

TEST(Const, UpdateUrlListsAreJsonListsOrSeparatedTexts) {
    using List = std::vector<std::string>;
    const struct {
        const char* text;
        List expected;
    } cases[] = {
        {R"(["a:1/game","b:2/game"])", {"a:1/game", "b:2/game"}},  // the settings file's form
        {"a:1/game, b:2/game", {"a:1/game", "b:2/game"}},          // an environment override
        {"a:1/game b:2/game\n", {"a:1/game", "b:2/game"}},
        {R"(["a:1/game","",7])", {"a:1/game"}},  // what is no address is left out
        {"", {}},
    };
    // In the second case the comma and the space after it act as one separator, with no empty
    // entry between. In the fourth the empty text and the number 7 are dropped, and an empty input
    // gives an empty list.
    for (const auto& c : cases)
        EXPECT_EQ(Const::ParseUrlList(c.text), c.expected) << c.text;
}

TEST(AOTDefine, SevenImagesInOrder) {
    const auto& names = AOTDefine::AOTMetaAssemblyNames();
    // Fatal, so the indexes below stay in range.
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names[3], "MyScripts.dll");
    EXPECT_EQ(names[6], "AD.dll");
    // Equal addresses show that both calls return the same list, not two equal copies.
    EXPECT_EQ(&names, &AOTDefine::AOTMetaAssemblyNames());  // built once
}

}  // namespace
}  // namespace keel
