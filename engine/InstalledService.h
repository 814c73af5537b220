// The one process-wide implementation of a port (the Android runtime, an SDK): installed at
// start-up, replaced by tests, read from any thread.
#pragma once

#include <memory>
#include <utility>

#include "engine/ThreadSafety.h"

namespace keel::engine {

template <class T>
class InstalledService {
public:
    void Install(std::shared_ptr<T> service) {
        MutexLock lock(mutex);
        current = std::move(service);
    }
    // None when nothing is installed.
    std::shared_ptr<T> Get() {
        MutexLock lock(mutex);
        return current;
    }

private:
    Mutex mutex;
    std::shared_ptr<T> current KEEL_GUARDED_BY(mutex);
};

}  // namespace keel::engine
