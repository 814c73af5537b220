// The loading queue the update pipeline builds for each phase: every item is handled by the one
// routine current when it was added. A thin wrapper over CustomLoading, which does the work.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "launcher/CustomLoading.h"
#include "launcher/ILoading.h"
#include "launcher/OnHandle.h"

namespace keel {

template <class TA, class TR>
class FixedLoading : public ILoading<TA, TR> {
public:
    using typename ILoading<TA, TR>::UpdateFunc;
    using typename ILoading<TA, TR>::CompleteFunc;
    using typename ILoading<TA, TR>::CancelFunc;
    using Routine = keel::OnHandle<TA, TR>;

    FixedLoading() : mCustomLoading(std::make_unique<CustomLoading<TA, TR>>()) {}

    // The routine for every item added from now on; set it before adding items.
    Routine OnHandle;

    const UpdateFunc& OnUpdate() const override { return mCustomLoading->OnUpdate(); }
    void SetOnUpdate(UpdateFunc value) override { mCustomLoading->SetOnUpdate(std::move(value)); }
    const CompleteFunc& OnComplete() const override { return mCustomLoading->OnComplete(); }
    void SetOnComplete(CompleteFunc value) override {
        mCustomLoading->SetOnComplete(std::move(value));
    }
    const CancelFunc& OnCancel() const override { return mCustomLoading->OnCancel(); }
    void SetOnCancel(CancelFunc value) override { mCustomLoading->SetOnCancel(std::move(value)); }

    void AddItem(TA value, std::function<int64_t()> rate) {
        mCustomLoading->AddItem(std::move(value), OnHandle, std::move(rate));
    }

    void Start() override { mCustomLoading->Start(); }
    engine::FrameTask Handle() override { co_await mCustomLoading->Handle(); }
    void Cancel() override { mCustomLoading->Cancel(); }

    CustomLoading<TA, TR>& inner() { return *mCustomLoading; }

private:
    std::unique_ptr<CustomLoading<TA, TR>> mCustomLoading;
};

}  // namespace keel
