// Frame tasks: C++20 coroutines that run across frames on the main thread.
//
//   co_await NextFrame{};          waits one frame
//   co_await WaitUntil{pred};      checks pred at once, then once per frame until it holds
//   co_await ChildTask();          starts the child at once; the parent resumes in the same frame
//                                  in which the child ends (an exception in the child rethrows
//                                  here)
//   co_await request;              anything with `bool isDone() const`, looked at once per frame
//
// A task is started by Component::StartTask (or Engine::StartTask) and belongs to that component:
// it is dropped, never resumed, when the component is destroyed. An exception escaping a task is
// written to the error log and ends the task.
#pragma once

#include <concepts>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace keel::engine {

using TaskId = uint64_t;

namespace detail {
struct TaskRecord;
// The record of the task being resumed right now (set by the scheduler).
TaskRecord* CurrentTaskRecord();
void WaitNextFrame(std::coroutine_handle<> leaf);
void WaitPredicate(std::coroutine_handle<> leaf, const std::function<bool()>* predicate);
void SetLeaf(std::coroutine_handle<> leaf);
}  // namespace detail

struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const { detail::WaitNextFrame(h); }
    void await_resume() const noexcept {}
};

struct WaitUntil {
    std::function<bool()> predicate;

    bool await_ready() const { return predicate(); }
    void await_suspend(std::coroutine_handle<> h) const { detail::WaitPredicate(h, &predicate); }
    void await_resume() const noexcept {}
};

template <class T>
concept Pollable = requires(const T& t) {
    { t.isDone() } -> std::convertible_to<bool>;
};

class FrameTask {
public:
    struct promise_type {
        std::coroutine_handle<> continuation;
        std::exception_ptr error;

        FrameTask get_return_object() {
            return FrameTask(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() const noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
                auto parent = h.promise().continuation;
                if (!parent) return std::noop_coroutine();
                detail::SetLeaf(parent);
                return parent;
            }
            void await_resume() const noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }

        // Anything pollable is awaited by looking at it once per frame.
        template <Pollable T>
        WaitUntil await_transform(T& pollable) {
            return WaitUntil{[&pollable] { return static_cast<bool>(pollable.isDone()); }};
        }
        template <Pollable T>
        WaitUntil await_transform(const std::shared_ptr<T>& pollable) {
            return WaitUntil{[pollable] { return static_cast<bool>(pollable->isDone()); }};
        }
        NextFrame await_transform(NextFrame n) { return n; }
        WaitUntil&& await_transform(WaitUntil&& w) { return std::move(w); }
        WaitUntil& await_transform(WaitUntil& w) { return w; }
        FrameTask&& await_transform(FrameTask&& t) { return std::move(t); }
        FrameTask& await_transform(FrameTask& t) { return t; }
    };
    using Handle = std::coroutine_handle<promise_type>;

    FrameTask() = default;
    FrameTask(FrameTask&& other) noexcept : handle(std::exchange(other.handle, {})) {}
    FrameTask& operator=(FrameTask&& other) noexcept {
        if (this != &other) {
            Reset();
            handle = std::exchange(other.handle, {});
        }
        return *this;
    }
    ~FrameTask() { Reset(); }

    bool valid() const { return static_cast<bool>(handle); }
    bool done() const { return !handle || handle.done(); }

    // Awaiting a child task: it runs now, and its end resumes the awaiting task at once.
    bool await_ready() const noexcept { return done(); }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) {
        handle.promise().continuation = parent;
        detail::SetLeaf(handle);
        return handle;
    }
    void await_resume() {
        if (handle && handle.promise().error) std::rethrow_exception(handle.promise().error);
    }

    std::coroutine_handle<> coroutine() const { return handle; }
    // The exception that ended the task, if one did.
    std::exception_ptr error() const { return handle ? handle.promise().error : nullptr; }

private:
    explicit FrameTask(Handle h) : handle(h) {}
    void Reset() {
        if (handle) handle.destroy();
        handle = {};
    }
    Handle handle;
};

}  // namespace keel::engine
