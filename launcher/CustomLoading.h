// The general loading queue: a first-in, first-out queue of items, each with its own routine and
// counter. One run (Handle) handles the items strictly one after another, reports a progress record
// after each and calls OnComplete when every item queued at the start of the run has been handled.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

#include "engine/FrameTask.h"
#include "launcher/ILoading.h"
#include "launcher/LoadingItem.h"
#include "launcher/OnHandle.h"

namespace keel {

template <class TA, class TR>
class CustomLoading : public ILoading<TA, TR> {
public:
    using typename ILoading<TA, TR>::UpdateFunc;
    using typename ILoading<TA, TR>::CompleteFunc;
    using typename ILoading<TA, TR>::CancelFunc;
    using Routine = keel::OnHandle<TA, TR>;
    using CounterFunc = std::function<int64_t()>;

    struct QueueItem {
        TA value;
        Routine OnHandle;     // none: the run waits one frame for the item
        CounterFunc Counter;  // none: the item counts 0
    };

    CustomLoading() = default;

    const UpdateFunc& OnUpdate() const override { return onUpdate; }
    void SetOnUpdate(UpdateFunc value) override { onUpdate = std::move(value); }
    const CompleteFunc& OnComplete() const override { return onComplete; }
    void SetOnComplete(CompleteFunc value) override { onComplete = std::move(value); }
    const CancelFunc& OnCancel() const override { return onCancel; }
    void SetOnCancel(CancelFunc value) override { onCancel = std::move(value); }

    // Appends an item; allowed while a run is going on (the run then handles it too).
    void AddItem(TA value, Routine routine, CounterFunc counter) {
        mQueue.push_back(QueueItem{std::move(value), std::move(routine), std::move(counter)});
    }

    void Start() override {}

    // One run over the queue. The queue must outlive the returned task.
    engine::FrameTask Handle() override {
        const auto last = static_cast<int32_t>(mQueue.size());
        int32_t handled = 0;
        auto record = std::make_shared<LoadingItem>();
        currentRecord = record;
        record->Length = last;
        for (auto& entry : mQueue)
            record->TotalRate =
                AddSaturated(record->TotalRate, entry.Counter ? entry.Counter() : 0);

        while (!mQueue.empty()) {
            QueueItem entry = std::move(mQueue.front());
            mQueue.pop_front();
            // Shared, so a routine that keeps its sink past its own end never writes freed memory.
            auto result = std::make_shared<TR>();
            if (entry.OnHandle) {
                engine::FrameTask task =
                    entry.OnHandle(entry.value, [result](TR value) { *result = std::move(value); });
                if (task.valid()) {
                    co_await std::move(task);
                } else {
                    co_await engine::NextFrame{};
                }
            } else {
                co_await engine::NextFrame{};
            }
            record->Rate = entry.Counter ? entry.Counter() : 0;
            if (onUpdate) {
                UpdateFunc update = onUpdate;  // the call may replace or clear the field
                update(entry.value, *result, *record);
            }
            ++handled;
            record->Index = handled;
        }
        if (record->Index == last && onComplete) {
            CompleteFunc complete = onComplete;
            complete();
        }
    }

    // Drops every queued item; the item being handled finishes, but nothing is reported after it.
    void Cancel() override {
        onComplete = nullptr;
        onUpdate = nullptr;
        if (onCancel) {
            CancelFunc cancel = onCancel;
            cancel(static_cast<int64_t>(mQueue.size()));
        }
        mQueue.clear();
        onCancel = nullptr;
    }

    size_t count() const { return mQueue.size(); }
    // The progress record of the latest run (none before the first); it stays valid after the run.
    std::shared_ptr<const LoadingItem> progress() const { return currentRecord; }

private:
    UpdateFunc onUpdate;
    CompleteFunc onComplete;
    CancelFunc onCancel;
    std::deque<QueueItem> mQueue;
    std::shared_ptr<LoadingItem> currentRecord;
};

}  // namespace keel
