/*
 * Builds a small UI in code and then runs one of two coroutines over it: Play feeds simulated
 * touches frame by frame, Attend watches what a person does. The widgets report through callbacks
 * set in BuildUi, which count, fill rows and log. The list's rows come from `headlines`, so that
 * vector has to grow before the list is told of a higher count. The touch points in Play are
 * worked out from the positions and sizes in BuildUi, so a change to the layout there needs the
 * same change in Play.
 */
#include "UiDemo.h"

#include <memory>

#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "engine/Settings.h"
#include "engine/template/Template.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIRaycaster.h"
#include "launcher/HUResources.h"
#include "ui/BtnPress.h"
#include "ui/EndlessScroll.h"
#include "ui/MoveStick.h"
#include "ui/MoveStickExtend_.h"
#include "util/Format.h"
#include "util/UtilsExtend.h"

namespace keel::demo {
namespace {

using engine::Color;
using engine::RectTransform;
using engine::SceneObject;
using engine::Vector2;

constexpr int kFirstNews = 40;
constexpr int kMoreNews = 10;

// Where both anchors are the same point, `size` is the element's own size; where they span the
// parent, it is added to the parent's size, so {0, 0} fills the parent. Without a colour the
// element gets no Image and serves as a bare container.
RectTransform* Element(const char* name, engine::Transform* parent, Vector2 anchorMin,
                       Vector2 anchorMax, Vector2 pivot, Vector2 position, Vector2 size,
                       const Color* colour = nullptr) {
    RectTransform* rect = SceneObject::CreateUI(name, parent)->rectTransform();
    rect->SetAnchorMin(anchorMin);
    rect->SetAnchorMax(anchorMax);
    rect->SetPivot(pivot);
    rect->SetAnchoredPosition(position);
    rect->SetSizeDelta(size);
    if (colour) rect->sceneObject()->AddComponent<engine::Image>()->SetColor(*colour);
    return rect;
}

engine::Text* Label(RectTransform* parent, const std::string& text, int size) {
    // Stretched over the parent and 16 narrower around a centred pivot, which leaves a margin of 8
    // at the left and at the right.
    RectTransform* rect = Element("label", parent, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-16, 0});
    auto* label = rect->sceneObject()->AddComponent<engine::Text>();
    label->SetText(text);
    label->SetFontSize(size);
    label->SetAlignment(engine::TextAnchor::MiddleLeft);
    // Lets a touch on the text go to the element behind it, such as the button the label sits on.
    label->SetRaycastTarget(false);
    return label;
}

// A news row: a box with an icon and a text, as a template the list copies.
std::shared_ptr<engine::Template> NewsRow() {
    engine::TemplateNode row;
    row.name = "NewsRow";
    row.ui = true;
    row.components.push_back({"Image", true, {}});
    engine::TemplateNode icon;
    icon.name = "icon";
    icon.ui = true;
    // Anchored to the middle of the row's left edge: with the pivot on its own left edge the icon
    // covers x from 10 to 54.
    icon.anchorMin = icon.anchorMax = {0, 0.5f};
    icon.pivot = {0, 0.5f};
    icon.anchoredPosition = {10, 0};
    icon.sizeDelta = {44, 44};
    icon.components.push_back({"Image", true, {}});
    row.children.push_back(icon);
    engine::TemplateNode label;
    label.name = "label";
    label.ui = true;
    label.anchorMin = {0, 0};
    label.anchorMax = {1, 1};
    // With a centred pivot, a shift of 32 and a width 88 less than the row's put the text from x =
    // 76 to 12 short of the right edge, clear of the icon.
    label.anchoredPosition = {32, 0};
    label.sizeDelta = {-88, 0};
    label.components.push_back({"Text", true, {}});
    row.children.push_back(label);
    return std::make_shared<engine::Template>(row);
}

// The demo's pictures by name, from the sprite sheet of "ui_p" (none when the content has none:
// the UI then shows plain colours).
std::shared_ptr<engine::Sprite> Picture(const char* name) {
    // Loaded on the first call and kept for the life of the module; a null result is kept too, so
    // a package that arrives later does not change it.
    static const auto sheet = HUResources::LoadAssetWithSubAssets<engine::Sprite>("ui_p/sprites");
    if (!sheet) return nullptr;
    for (const auto& sprite : *sheet) {
        if (sprite && sprite->name() == name) return sprite;
    }
    return nullptr;
}

// Shows `picture` on the element's image (sliced when the sprite has borders), tinted white.
void Dress(RectTransform* element, const char* picture) {
    auto sprite = Picture(picture);
    auto* image = element->sceneObject()->GetComponent<engine::Image>();
    // With no picture the element keeps the plain colour it was created with.
    if (!sprite || !image) return;
    image->SetSprite(sprite);
    // The old alpha stays: the joystick's base, created with 0.6, is still see-through once it has
    // its picture.
    image->SetColor(Color(1, 1, 1, image->color().a));
    const engine::Vector4& b = sprite->border();
    if (b.x > 0 || b.y > 0 || b.z > 0 || b.w > 0) image->SetType(engine::Image::Type::Sliced);
}

std::string Headline(int n) {
    static const char* const kTopics[] = {"Guild war results",    "New dungeon opens",
                                          "Weekend double drops", "Patch notes",
                                          "Arena season ends",    "Mount festival"};
    // The divisor must equal the number of topics, and n must not be negative. Headline(7) picks
    // index 1 and gives "#7 New dungeon opens".
    return Format("#{0} {1}", n, kTopics[n % 6]);
}

}  // namespace

UiDemo* UiDemo::Begin(engine::Transform* host, std::function<void()> then) {
    auto* demo = SceneObject::Create("UiDemo", host)->AddComponent<UiDemo>();
    // Setting this after AddComponent is early enough, because the callback is not read before the
    // last line of Play. Attend does not call it at all.
    demo->onFinished = std::move(then);
    return demo;
}

void UiDemo::Start() {
    // Has to come first: both coroutines use `news`, which is null until the UI is built.
    BuildUi();
    // With a person at a window the UI waits for them; without one simulated touches play it.
    if (engine::Settings::Global().GetString("display.window") == "true") {
        StartTask(Attend());
    } else {
        StartTask(Play());
    }
}

engine::FrameTask UiDemo::Attend() {
    engine::LogInfo(
        "demo ui: the main-scene UI is up: a news list, a joystick, a hold button; drag the news, "
        "hold the button, move the stick, close the window to quit");
    co_await Wait(2);
    // The count must not exceed headlines.size(), since filling a row looks its text up with at(),
    // which throws beyond the end.
    news->InitData(static_cast<int32_t>(headlines.size()));
    LogShownNews("at the start");
    // Says which news show once the list has come to rest after a drag or a glide.
    std::pair<int, int> said = ShownNews(), seen = said;
    // Runs one pass per frame and has no end of its own. `still` counts the passes in a row that
    // saw the same range, and `said` is the range logged last. After a drag from items 0-9 to 5-14
    // the count restarts at 0 with the last change, and the line comes 20 unchanged frames later,
    // provided no finger or mouse button is down. A list that comes back to the range already
    // logged gives no new line.
    for (int still = 0;; co_await engine::NextFrame{}) {
        const auto now = ShownNews();
        still = now == seen ? still + 1 : 0;
        seen = now;
        const bool touching = engine::Input::touchCount() > 0 || engine::Input::GetMouseButton(0);
        if (still >= 20 && !touching && now != said) {
            said = now;
            LogShownNews("at rest");
        }
    }
}

void UiDemo::BuildUi() {
    SceneObject* root = SceneObject::CreateUI("DemoUI");
    root->AddComponent<engine::Canvas>()->SetSortingOrder(1);
    root->AddComponent<engine::UIRaycaster>();
    // An event system that is already there is used as it is; one is created just when there is
    // none.
    if (!engine::EventSystem::current()) {
        SceneObject::Create("EventSystem")->AddComponent<engine::EventSystem>();
    }
    RectTransform* canvas = root->rectTransform();
    const Color backdrop(0.12f, 0.14f, 0.18f), panel(0.2f, 0.23f, 0.3f), accent(0.9f, 0.6f, 0.2f);
    Element("Backdrop", canvas, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, &backdrop)
        ->sceneObject()
        ->GetComponent<engine::Image>()
        ->SetRaycastTarget(false);

    // The news list on the left: 480 wide, the screen's height less 120.
    const float height = static_cast<float>(engine::Screen::height()) - 120;
    // On a screen 720 high the list is 600 high and reaches from y = 60 to y = 660, which leaves
    // 60 free above it for the heading.
    RectTransform* list =
        Element("News", canvas, {0, 0}, {0, 0}, {0, 0}, {40, 60}, {480, height}, &panel);
    RectTransform* viewport = Element("Viewport", list, {0, 0}, {1, 1}, {0, 1}, {0, 0}, {0, 0});
    viewport->sceneObject()->AddComponent<engine::RectMask>();
    // As wide as the viewport and hung from its top edge by a pivot at the top, so added height
    // extends downwards. The height starts at 0.
    RectTransform* content =
        Element("Content", viewport, {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 0});
    auto* scroll = list->sceneObject()->AddComponent<engine::ScrollRect>();
    scroll->SetContent(content);
    scroll->SetViewport(viewport);
    scroll->SetHorizontal(false);
    news = list->sceneObject()->AddComponent<EndlessScroll>();
    news->ItemTemplate = NewsRow();
    // Row heights repeat as 70, 85, 100, so the list has to cope with rows of unequal size.
    news->OnHeight = [](int32_t i) { return 70 + (i % 3) * 15; };
    news->TopPadding = news->BottomPadding = 8;
    news->ItemSpacing = 6;
    news->IsPullBottom = true;
    news->LabelOffset = 40;
    news->PullValue = 1.5f;
    news->BottomPullLabel = "Pull up for more news";
    news->BottomReleaseLabel = "Release to load more news";
    // Sets sprite, colours and text on each call, so a view that is filled again for another item
    // keeps nothing of the former one. Odd and even rows differ by sprite, or by shade when the
    // picture is missing.
    news->OnFill = [this](int32_t i, SceneObject* view) {
        auto* row = view->GetComponent<engine::Image>();
        if (auto sprite = Picture(i % 2 ? "item_alt" : "item")) {
            row->SetSprite(sprite);
            row->SetType(engine::Image::Type::Sliced);
            row->SetColor(Color(1, 1, 1));
        } else {
            const float shade = i % 2 ? 0.32f : 0.27f;
            row->SetColor(Color(shade, shade + 0.03f, shade + 0.08f));
        }
        if (auto* icon = view->transform()->Find("icon")) {
            auto* image = icon->sceneObject()->GetComponent<engine::Image>();
            image->SetSprite(Picture("icon"));
            // Items 0, 6, 12 and so on, which carry the first topic, get a pure white icon; the
            // others are tinted and slightly see-through.
            image->SetColor(i % 6 == 0 ? Color(1, 1, 1) : Color(0.75f, 0.85f, 1, 0.9f));
            image->SetRaycastTarget(false);
        }
        // The result is used without a check, so the template from NewsRow must keep a child of
        // this name with a Text on it.
        auto* label = view->transform()->Find("label")->sceneObject()->GetComponent<engine::Text>();
        label->SetText(headlines.at(static_cast<size_t>(i)));
        label->SetFontSize(20);
        label->SetAlignment(engine::TextAnchor::MiddleLeft);
        label->SetRaycastTarget(false);
    };
    news->OnPull = [this](EndlessScroll::Direction) {
        // Taken before the loop because the vector grows inside it. With 40 headlines the loop
        // adds numbers 40 to 49, and the list is then told of 50 items, 10 of them new at the
        // bottom. The texts come first so that a fill set off by ApplyDataTo finds them.
        const int from = static_cast<int>(headlines.size());
        for (int n = from; n < from + kMoreNews; ++n)
            headlines.push_back(Headline(n));
        news->ApplyDataTo(static_cast<int32_t>(headlines.size()), kMoreNews,
                          EndlessScroll::Direction::Bottom);
        engine::LogInfo(Format("demo ui: pulled at the end of the news, loaded items {0} to {1}",
                               from, from + kMoreNews - 1));
    };
    for (int n = 0; n < kFirstNews; ++n)
        headlines.push_back(Headline(n));

    // The press-and-hold button at the upper right.
    button = Element("HoldButton", canvas, {1, 1}, {1, 1}, {1, 1}, {-60, -60}, {260, 90}, &accent);
    Dress(button, "button");
    Label(button, "Hold to charge", 24)->SetAlignment(engine::TextAnchor::MiddleCenter);
    BtnPress* press = UtilsExtend::OnPress(
        button,
        [this] { engine::LogInfo(Format("demo ui: hold button repeat {0}", ++holdRepeats)); }, 250);
    press->OnPreeDown([this] {
        // Starts the count afresh for this hold, so the release line tells the repeats of one
        // press and not the sum of them all.
        holdRepeats = 0;
        engine::LogInfo("demo ui: hold button pressed");
    });
    press->OnPressCancel([this] {
        engine::LogInfo(Format("demo ui: hold button released after {0} repeats", holdRepeats));
    });

    // The floating joystick in the lower right area.
    RectTransform* area =
        Element("StickArea", canvas, {1, 0}, {1, 0}, {1, 0}, {-40, 60}, {480, 360}, &panel);
    const Color ring(0.5f, 0.55f, 0.65f, 0.6f), knobColour(0.85f, 0.9f, 1.0f);
    // The stick shows itself only while touched: a mark where it rests keeps it in view (and in
    // a snapshot of the UI).
    const Color rest(0.4f, 0.45f, 0.55f, 0.5f);
    RectTransform* mark = Element("StickRest", area, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f},
                                  {0, 0}, {200, 200}, &rest);
    // The mark is decoration: a touch on it must reach what lies behind it.
    mark->sceneObject()->GetComponent<engine::Image>()->SetRaycastTarget(false);
    Label(mark, "Joystick", 24)->SetAlignment(engine::TextAnchor::MiddleCenter);
    RectTransform* base = Element("StickBase", area, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f},
                                  {0, 0}, {200, 200}, &ring);
    RectTransform* knob = Element("StickKnob", base, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f},
                                  {0, 0}, {80, 80}, &knobColour);
    Dress(list, "panel");
    Dress(area, "panel");
    Dress(base, "stick_base");
    Dress(knob, "knob");
    // Hidden until touched, as after a release: a knob at rest would cover the mark's label.
    for (RectTransform* part : {base, knob})
        part->sceneObject()->GetComponent<engine::Image>()->SetEnabled(false);
    engine::Text* hint = Label(area, "Touch here to move", 22);
    hint->SetAlignment(engine::TextAnchor::LowerCenter);
    hint->SetColor(Color(0.7f, 0.75f, 0.85f, 0.8f));
    // Hung from the top edge with a height of 60, so it fills exactly the strip that the list
    // leaves free.
    engine::Text* heading =
        Label(Element("Heading", canvas, {0, 1}, {0, 1}, {0, 1}, {40, 0}, {480, 60}), "News", 28);
    heading->SetColor(Color(0.95f, 0.8f, 0.5f));
    auto* stick = base->sceneObject()->AddComponent<MoveStick>();
    stick->onBeginDrag = [] { engine::LogInfo("demo ui: joystick drag began"); };
    stick->onEndDrag = [] { engine::LogInfo("demo ui: joystick released"); };
    stick->onDraging = [this](float angle) {
        static const char* const kNames[3][3] = {{"down-left", "down", "down-right"},
                                                 {"left", "", "right"},
                                                 {"up-left", "up", "up-right"}};
        const engine::Vector2Int d = MoveStickExtend_::AngleSpliter(angle);
        // Both parts of `d` must lie in -1 to 1; adding 1 turns them into indexes. (1, 1) reads
        // kNames[2][2], "up-right", and (0, -1) reads kNames[0][1], "down".
        const std::string heading = kNames[d.y + 1][d.x + 1];
        // Dragging reports many angles, so a line is logged just when the heading changes. A
        // release does not clear lastHeading: a new drag that begins in the same direction is
        // silent until it turns.
        if (heading == lastHeading) return;
        lastHeading = heading;
        engine::LogInfo(Format("demo ui: joystick heading {0} ({1} degrees)", heading,
                               static_cast<int>(angle)));
    };
}

// Takes the smallest and largest item number among the active views, whatever the order of the
// slots: views named 7, 5 and 6 give {5, 7}. With no active view the result is {-1, -1}.
std::pair<int, int> UiDemo::ShownNews() const {
    int first = -1, last = -1;
    for (int slot = 0; slot < news->viewCount(); ++slot) {
        SceneObject* view = news->view(slot);
        if (!view->activeSelf()) continue;
        // Relies on the list naming a view after the item it shows; stoi throws on a name that
        // does not start with a number.
        const int item = std::stoi(view->name());
        if (first < 0 || item < first) first = item;
        if (item > last) last = item;
    }
    return {first, last};
}

void UiDemo::LogShownNews(const char* when) {
    const auto [first, last] = ShownNews();
    engine::LogInfo(Format("demo ui: {0}: the news list holds items {1} to {2} of {3} in {4} views",
                           when, first, last, news->count(), news->viewCount()));
}

engine::FrameTask UiDemo::Wait(int frames) {
    for (int i = 0; i < frames; ++i)
        co_await engine::NextFrame{};
}

// The finger travels `frames` times `step` in all, one step per frame, so the widgets see a
// movement with a speed and not a jump. It uses touch 0, which must not be down already.
engine::FrameTask UiDemo::Swipe(Vector2 from, Vector2 step, int frames, int hold) {
    engine::Input::TouchDown(0, from);
    co_await engine::NextFrame{};
    Vector2 at = from;
    for (int i = 0; i < frames; ++i) {
        at += step;
        engine::Input::TouchMove(0, at);
        co_await engine::NextFrame{};
    }
    // With a hold of 0 the finger lifts straight after its last move, which makes a fling; a
    // longer hold lets the movement die down first.
    co_await Wait(hold);
    engine::Input::TouchUp(0);
    co_await engine::NextFrame{};
    co_await engine::NextFrame{};  // the ended touch is gone
}

engine::FrameTask UiDemo::Play() {
    engine::LogInfo("demo ui: the main-scene UI is up: a news list, a joystick, a hold button");
    co_await Wait(2);
    news->InitData(static_cast<int32_t>(headlines.size()));
    LogShownNews("at the start");

    // A fling through the news, then a pull at its end.
    const Vector2 inList(280, 200);
    // Twelve steps of 35 carry the finger from y = 200 up to y = 620.
    co_await Swipe(inList, {0, 35}, 12);
    co_await Wait(45);
    LogShownNews("after a fling");
    news->MoveToSide(EndlessScroll::Direction::Bottom);
    co_await Wait(30);
    LogShownNews("at the end");
    co_await Swipe(inList, {0, 8}, 20, 20);  // pulled past the end, held, released
    co_await Wait(20);
    LogShownNews("after loading more");

    // The joystick: a touch in its area, then a turn around its base.
    const float right = static_cast<float>(engine::Screen::width()) - 280;
    const Vector2 stickAt(right, 240);
    engine::Input::TouchDown(0, stickAt);
    co_await engine::NextFrame{};
    // Offsets from the point of touch, not from one another: a slight nudge to the right, then
    // once round through up, left and down, back to the right.
    const Vector2 path[] = {{1, 0},   {40, 0},    {40, 40}, {0, 60},   {-50, 40},
                            {-60, 0}, {-40, -50}, {0, -60}, {50, -50}, {60, 0}};
    for (const Vector2& offset : path) {
        engine::Input::TouchMove(0, stickAt + offset);
        co_await Wait(6);
    }
    engine::Input::TouchUp(0);
    co_await Wait(3);

    // The hold button held for a second.
    const Vector2 onButton(static_cast<float>(engine::Screen::width()) - 190,
                           static_cast<float>(engine::Screen::height()) - 105);
    engine::Input::TouchDown(0, onButton);
    co_await Wait(60);
    engine::Input::TouchUp(0);
    co_await Wait(3);

    // Two thumbs: the left one steers the joystick while the right one charges the button.
    engine::LogInfo("demo ui: two fingers: the joystick steered while the hold button charges");
    engine::Input::TouchDown(0, stickAt);
    co_await engine::NextFrame{};
    engine::Input::TouchDown(1, onButton);
    for (const Vector2& offset : path) {
        engine::Input::TouchMove(0, stickAt + offset);
        co_await Wait(6);
    }
    // The button's finger lifts first: the floating joystick follows the first touch, so it
    // would take the resting finger for its own.
    engine::Input::TouchUp(1);
    co_await Wait(3);
    engine::Input::TouchUp(0);
    co_await Wait(3);

    engine::LogInfo("demo ui: done");
    // Stays last: the callback may end the application, and nothing of this component is used
    // after it.
    if (onFinished) onFinished();
}

}  // namespace keel::demo
