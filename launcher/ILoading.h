// The loading-queue interface shared by the general queue and the fixed queue of the pipeline.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/FrameTask.h"
#include "launcher/LoadingItem.h"

namespace keel {

// Defines what a loading queue offers its owner: callbacks for each item's result, for completion
// and for cancellation, and the calls that start, run as a frame task and cancel the work.
template <class TA, class TR>
class ILoading {
public:
    using UpdateFunc = std::function<void(const TA& item, const TR& result, const LoadingItem&)>;
    using CompleteFunc = std::function<void()>;
    using CancelFunc = std::function<void(int64_t dropped)>;

    virtual ~ILoading() = default;

    // The getters return references, so an implementation has to store the callbacks rather than
    // build them on demand.
    virtual const UpdateFunc& OnUpdate() const = 0;
    virtual void SetOnUpdate(UpdateFunc value) = 0;
    virtual const CompleteFunc& OnComplete() const = 0;
    virtual void SetOnComplete(CompleteFunc value) = 0;
    virtual const CancelFunc& OnCancel() const = 0;
    virtual void SetOnCancel(CancelFunc value) = 0;
    virtual void Start() = 0;
    virtual engine::FrameTask Handle() = 0;
    virtual void Cancel() = 0;
};

}  // namespace keel
