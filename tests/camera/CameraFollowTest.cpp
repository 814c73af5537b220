// The camera follows: the clamped 2D follow, the 3D top-down and chase views, the billboard and
// the position copy, driven frame by frame.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "camera/AlwayLookMainCamera.h"
#include "camera/AlwaySamePosition.h"
#include "camera/LookAt.h"
#include "camera/LookAt3D.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "engine/camera/Camera.h"
#include "engine/camera/MeshRenderer.h"
#include "engine/test/World.h"
#include "support/NearExpect.h"

namespace keel {
namespace {

using engine::Quaternion;
using engine::SceneObject;
using engine::Vector3;
using keel::test::ExpectNear;
using keel::test::ExpectSameRotation;

// Read before any test runs: the easing rate before the view kind is first set.
const float initialSmooth = LookAt3D::smooth;

class Follow : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Screen::SetSize(1280, 720);
        auto* object = SceneObject::Create("camera");
        object->SetTag("MainCamera");
        camera = object->AddComponent<engine::Camera>();
        LookAt::cameraSize = LookAt::_realMin = LookAt::_realMax = {};
        LookAt::_minSize = LookAt::_maxSize = {};
    }
    engine::Transform* Target(const Vector3& at) {
        auto* t = SceneObject::Create("target")->transform();
        t->SetPosition(at);
        return t;
    }
    engine::test::World world;
    engine::Camera* camera = nullptr;
};

// ---- 2D follow ----

TEST_F(Follow, LookAtClampsTheCameraIntoTheWorldArea) {
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(5);
    camera->SetAspect(1.6f);
    LookAt::SetMinSize({0, 0, 0});
    LookAt::SetMaxSize({100, 50, 0});
    LookAt::Flash();
    ExpectNear(LookAt::cameraSize, {8, 5, 0});
    ExpectNear(LookAt::minSize(), {8, 5, 0});
    ExpectNear(LookAt::maxSize(), {92, 45, 0});

    auto* follow = camera->sceneObject()->AddComponent<LookAt>();
    camera->transform()->SetPosition({3, 3, 3});
    world.Step();
    ExpectNear(camera->transform()->position(), {3, 3, 3});  // no target: left where it is

    auto* target = Target({});
    follow->SetTarget(target);
    EXPECT_EQ(follow->target(), target);
    struct Case {
        Vector3 target, camera;
    };
    for (const Case& c : {Case{{1, 1, 0}, {8, 5, -1}}, Case{{50, 20, 7}, {50, 19, -1}},
                          Case{{200, 200, 0}, {92, 45, -1}}, Case{{-9, 30, 0}, {8, 29, -1}}}) {
        SCOPED_TRACE(testing::Message() << c.target.x << ", " << c.target.y);
        target->SetPosition(c.target);
        world.Step();  // no easing: there in one frame
        ExpectNear(camera->transform()->position(), c.camera);
    }

    // An area narrower than the view: the upper bound wins on that axis.
    LookAt::SetMaxSize({10, 50, 0});
    target->SetPosition({5, 20, 0});
    world.Step();
    ExpectNear(camera->transform()->position(), {2, 19, -1});

    // The setters use the view of the last Flash; a camera change counts only after Flash.
    camera->SetOrthographicSize(10);
    LookAt::SetMaxSize({100, 50, 0});
    ExpectNear(LookAt::maxSize(), {92, 45, 0});
    LookAt::Flash();
    ExpectNear(LookAt::maxSize(), {84, 40, 0});
    ExpectNear(LookAt::minSize(), {16, 10, 0});

    // A destroyed target stops the follow.
    engine::Destroy(target->sceneObject());
    world.Step();
    camera->transform()->SetPosition({1, 2, 3});
    world.Step();
    ExpectNear(camera->transform()->position(), {1, 2, 3});
}

TEST_F(Follow, FlashWithoutAMainCameraKeepsTheView) {
    camera->SetOrthographicSize(5);
    camera->SetAspect(2);
    LookAt::Flash();
    camera->sceneObject()->SetTag("Untagged");
    LookAt::Flash();
    ExpectNear(LookAt::cameraSize, {10, 5, 0});
    EXPECT_TRUE(world.log().Contains(engine::LogLevel::Warning, "no main camera"));
}

// ---- 3D follow ----

TEST_F(Follow, SettingTheViewKindSetsTheEasingRate) {
    EXPECT_EQ(initialSmooth, 6) << "until the view kind is first set";
    using T = LookAt3D::LookType;
    struct Case {
        std::vector<T> sets;
        float smooth;
    };
    const Case cases[] = {
        {{T::VideoView}, 5},
        {{T::VideoView, T::ThirdPartView}, 3},
        {{T::ThirdPartView, T::VideoView}, 5},
        {{T::VideoView, static_cast<T>(7)}, 5},
        {{T::ThirdPartView, static_cast<T>(-1)}, 3},
    };
    for (const Case& c : cases) {
        for (T kind : c.sets)
            LookAt3D::SetTp(kind);
        EXPECT_EQ(LookAt3D::smooth, c.smooth);
        EXPECT_EQ(LookAt3D::tp(), c.sets.back());
    }
    LookAt3D::SetTp(T::ThirdPartView);
}

TEST_F(Follow, TopDownViewSitsAtTheFixedOffsetAtOnce) {
    LookAt3D::SetTp(LookAt3D::LookType::ThirdPartView);
    auto* follow = camera->sceneObject()->AddComponent<LookAt3D>();
    camera->transform()->SetPosition({9, 9, 9});
    world.Step();
    ExpectNear(camera->transform()->position(), {9, 9, 9});  // no target yet

    auto* target = Target({2, 0, 3});
    follow->SetTarget(target);
    world.Step();
    ExpectNear(camera->transform()->position(), {2, 8, -1});
    ExpectSameRotation(camera->transform()->rotation(), Quaternion::Euler(65, 0, 0));
    target->SetPosition({-4, 1, 0});
    world.Step(0.001f);
    ExpectNear(camera->transform()->position(), {-4, 9, -4});

    // A view kind outside the two does nothing.
    LookAt3D::SetTp(static_cast<LookAt3D::LookType>(5));
    target->SetPosition({50, 0, 0});
    world.Step();
    ExpectNear(camera->transform()->position(), {-4, 9, -4});
    LookAt3D::SetTp(LookAt3D::LookType::ThirdPartView);
}

TEST_F(Follow, ChaseViewJumpsOnTheFirstLookThenEases) {
    LookAt3D::SetTp(LookAt3D::LookType::VideoView);  // smooth 5
    auto* follow = camera->sceneObject()->AddComponent<LookAt3D>();
    camera->transform()->SetPosition({20, 0, 0});
    auto* target = Target({1, 0, 1});
    follow->SetTarget(target);
    EXPECT_TRUE(follow->firstLook);
    world.Step(0.1f);
    ExpectNear(camera->transform()->position(), {1, 8, -3});
    // Faces the target from where it jumped to.
    ExpectSameRotation(camera->transform()->rotation(), Quaternion::LookRotation({0, -8, 4}));
    EXPECT_FALSE(follow->firstLook);

    // Later steps ease by frame time x 5, looking from where the step began.
    target->SetPosition({3, 0, 1});
    const Vector3 c = camera->transform()->position();
    const Quaternion before = camera->transform()->rotation();
    world.Step(0.1f);
    ExpectNear(camera->transform()->position(), {2, 8, -3});
    ExpectSameRotation(
        camera->transform()->rotation(),
        Quaternion::Slerp(before, Quaternion::LookRotation(Vector3{3, 0, 1} - c), 0.5f));
    // A long frame eases all the way (the factor is clamped to 1).
    world.Step(0.5f);
    ExpectNear(camera->transform()->position(), {3, 8, -3});

    // The near and far offsets.
    follow->SetNearView();
    ExpectNear(follow->videoViewFixPosition, {-6, 8, 0});
    world.Step(1);
    ExpectNear(camera->transform()->position(), {-3, 8, 1});
    follow->SetFarView();
    ExpectNear(follow->videoViewFixPosition, {0, 8, -4});

    // A destroyed target leaves the camera alone.
    engine::DestroyImmediate(target->sceneObject());
    const Vector3 parked = camera->transform()->position();
    world.Step(1);
    ExpectNear(camera->transform()->position(), parked);
    LookAt3D::SetTp(LookAt3D::LookType::ThirdPartView);
}

// ---- billboard ----

class Billboard : public Follow {
protected:
    void SetUp() override {
        Follow::SetUp();
        camera->transform()->SetPosition({0, 0, -10});
        board = SceneObject::Create("board");
        renderer = board->AddComponent<engine::MeshRenderer>();
        look = board->AddComponent<AlwayLookMainCamera>();
        source = Quaternion::Euler(0, 0, 30);
    }
    // Steps one frame and tells whether the camera's rotation was copied onto `turned`.
    bool Copied(engine::Transform* turned) {
        turned->SetRotation(Quaternion::identity);
        camera->transform()->SetRotation(source);
        world.Step();
        return Quaternion::Angle(turned->rotation(), source) < 0.01f;
    }
    SceneObject* board = nullptr;
    engine::MeshRenderer* renderer = nullptr;
    AlwayLookMainCamera* look = nullptr;
    Quaternion source;
};

TEST_F(Billboard, CopiesEverySkipFrameFramesWhileVisible) {
    EXPECT_EQ(look->main.get(), camera->transform());
    struct Case {
        int skipFrame;
        std::vector<bool> copies;  // frame by frame
    };
    const Case cases[] = {
        {3, {false, false, true, false, false, true}},
        {2, {false, true, false, true}},
        {1, {true, true, true}},
        {0, {true, true}},
        {-4, {true, true}},
    };
    world.Step();  // the renderer comes into view
    ASSERT_TRUE(look->look);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skipFrame);
        look->skipFrame = c.skipFrame;
        look->framePass = 0;
        for (size_t i = 0; i < c.copies.size(); ++i)
            EXPECT_EQ(Copied(board->transform()), c.copies[i]) << "frame " << i + 1;
    }
}

TEST_F(Billboard, VisibilityGatesTheCopyAndIsReported) {
    std::vector<std::string> heard;
    look->onVisable = [&] { heard.push_back("visible"); };
    look->onInvisable = [&] { heard.push_back("invisible"); };
    look->skipFrame = 1;
    world.Step();
    EXPECT_EQ(heard, (std::vector<std::string>{"visible"}));
    EXPECT_TRUE(Copied(board->transform()));

    board->transform()->SetPosition({0, 0, -50});  // behind the camera
    world.Step();
    EXPECT_EQ(heard, (std::vector<std::string>{"visible", "invisible"}));
    EXPECT_FALSE(look->look);
    EXPECT_FALSE(Copied(board->transform())) << "does nothing while invisible";
    look->needVisable = false;
    EXPECT_TRUE(Copied(board->transform()));

    // Another object to turn; a throwing callback is logged and the flag still changes.
    auto* other = SceneObject::Create("other")->transform();
    look->SetTarget(other);
    board->transform()->SetRotation(Quaternion::identity);
    EXPECT_TRUE(Copied(other));
    EXPECT_FALSE(Quaternion::Angle(board->transform()->rotation(), source) < 0.01f);
    look->onVisable = [] { throw std::runtime_error("bad callback"); };
    board->transform()->SetPosition({0, 0, 0});
    world.Step();
    EXPECT_TRUE(look->look);
    EXPECT_TRUE(world.log().Contains(engine::LogLevel::Error, "onVisable: bad callback"));

    // A callback may destroy the billboard's own object.
    engine::Handle<SceneObject> boardHandle(board);
    look->onInvisable = [this] { engine::DestroyImmediate(board); };
    board->transform()->SetPosition({0, 0, -50});
    world.StepFrames(3);
    EXPECT_FALSE(boardHandle);
}

TEST_F(Billboard, WithoutACameraWhenCreatedItTurnsNothing) {
    camera->sceneObject()->SetTag("Untagged");
    auto* lonely = SceneObject::Create("lonely")->AddComponent<AlwayLookMainCamera>();
    lonely->needVisable = false;
    lonely->skipFrame = 1;
    EXPECT_FALSE(lonely->main);
    EXPECT_FALSE(Copied(lonely->transform()));
    // The camera it was made with, destroyed, leaves the billboard as it is.
    look->needVisable = false;
    look->skipFrame = 1;
    engine::DestroyImmediate(camera->sceneObject());
    world.Step();
    EXPECT_FALSE(look->main);
}

// ---- position copy ----

TEST_F(Follow, AlwaySamePositionCopiesTheTargetOrTheCamera) {
    auto* target = Target({1, 2, 3});
    auto* follower = SceneObject::Create("f")->AddComponent<AlwaySamePosition>();
    follower->target = target;
    world.Step();
    ExpectNear(follower->transform()->position(), {1, 2, 3});
    target->SetPosition({4, 5, 6});
    world.Step();
    ExpectNear(follower->transform()->position(), {4, 5, 6});
    engine::DestroyImmediate(target->sceneObject());
    world.Step();
    ExpectNear(follower->transform()->position(), {4, 5, 6});

    camera->transform()->SetPosition({7, 8, 9});
    auto* onCamera = SceneObject::Create("c")->AddComponent<AlwaySamePosition>();
    onCamera->NoTargetWithCamera = true;  // set after adding, as game code does
    auto* idle = SceneObject::Create("i")->AddComponent<AlwaySamePosition>();
    world.Step();
    ExpectNear(onCamera->transform()->position(), {7, 8, 9});
    ExpectNear(idle->transform()->position(), {0, 0, 0});
    EXPECT_FALSE(idle->target);
}

}  // namespace
}  // namespace keel
