// The pooled record that carries one parsed frame from a client's receive side to the main
// thread. Each client class has a pool of its own (`Client` only tells the pools apart). A record
// is held through Ptr, which gives it back to the pool when it is dropped, however that happens.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "net/ConcurrentQueue.h"
#include "net/NetFrame.h"

namespace keel {

template <class Client>
class ReceiveRecord {
public:
    NetPayload data;
    int MsgId = 0;

    struct ToPool {
        void operator()(ReceiveRecord* record) const { record->Return(); }
    };
    using Ptr = std::unique_ptr<ReceiveRecord, ToPool>;

    // A free record from the pool, or a new one when the pool is empty.
    static Ptr GetOne() {
        std::vector<ReceiveRecord*>& free = Near().records;
        if (free.empty()) queue().TryDequeueMany(free, kBatch);
        if (free.empty()) return Ptr(new ReceiveRecord());
        ReceiveRecord* record = free.back();
        free.pop_back();
        return Ptr(record);
    }
    // The shared pool of free records. It has no bound of its own; it holds at most as many
    // records as the receive queues ever held at once, which their bound limits.
    static ConcurrentQueue<ReceiveRecord*>& queue() {
        // Never destroyed: records may be returned by threads still running while the process
        // ends.
        static auto* pool = new ConcurrentQueue<ReceiveRecord*>();
        return *pool;
    }

private:
    // Records move between a thread's own few and the shared pool in batches: the reading
    // thread takes them and the main thread gives them back, one lock per batch, not per frame.
    static constexpr size_t kBatch = 64;
    struct NearRecords {
        std::vector<ReceiveRecord*> records;
        ~NearRecords() {
            if (!records.empty()) queue().EnqueueMany(records, records.size());
        }
    };
    static NearRecords& Near() {
        static thread_local NearRecords near;
        return near;
    }

    // The payload is let go so a pooled record holds no memory of its last frame.
    void Return() {
        data.reset();
        std::vector<ReceiveRecord*>& free = Near().records;
        free.push_back(this);
        if (free.size() >= 2 * kBatch) queue().EnqueueMany(free, kBatch);
    }
};

}  // namespace keel
