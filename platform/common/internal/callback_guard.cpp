#include "callback_guard.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tolvanrix::platform {

namespace {

struct WakeRequest {
    const void *owner;
    std::function<void()> wake;
};

int depth = 0;
std::vector<WakeRequest> pending;

void wakePending() {
    // A woken owner may call back and queue new requests; those wait for the
    // next time the guard is free, so this loop ends.
    std::vector<WakeRequest> waiting;
    waiting.swap(pending);
    for (WakeRequest &request : waiting)
        request.wake();
}

} // namespace

CallbackScope::CallbackScope() {
    ++depth;
}

CallbackScope::~CallbackScope() {
    if (--depth == 0 && !pending.empty())
        wakePending();
}

bool callbackRunning() {
    return depth > 0;
}

void wakeAfterCallbacks(const void *owner, std::function<void()> wake) {
    if (depth == 0) {
        wake();
        return;
    }
    cancelWake(owner);
    pending.push_back({owner, std::move(wake)});
}

void cancelWake(const void *owner) {
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [owner](const WakeRequest &r) { return r.owner == owner; }),
                  pending.end());
}

} // namespace tolvanrix::platform
