// The pooled record that carries one parsed frame from a client's receive side to the main
// thread. Each client class has a pool of its own (`Client` only tells the pools apart).
#pragma once

#include "net/ConcurrentQueue.h"
#include "net/NetFrame.h"

namespace keel {

template <class Client>
class ReceiveRecord {
public:
    NetPayload data;
    int MsgId = 0;

    // A free record from the pool, or a new one when the pool is empty.
    static ReceiveRecord* GetOne() {
        if (auto free = queue().TryDequeue()) return *free;
        return new ReceiveRecord();
    }
    // Puts the record back; its fields are not cleared.
    void Return() { queue().Enqueue(this); }
    // The pool of free records (no bound).
    static ConcurrentQueue<ReceiveRecord*>& queue() {
        // Never destroyed: records may be returned by threads still running while the process
        // ends.
        static auto* pool = new ConcurrentQueue<ReceiveRecord*>();
        return *pool;
    }
};

}  // namespace keel
