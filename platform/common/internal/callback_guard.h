// One guard for the callbacks of both layers.
//
// The program's callbacks run one at a time and never inside one another,
// whichever layer calls them: the user-interface layer for panels and
// controls, the serial layer for port notifications. Each call into the
// program is made inside a CallbackScope. A layer that would call back while
// another callback is still on the stack (a nested event loop woke it) asks to
// be woken once the outermost callback has returned, and calls back then.
// Private to the platform layers.
#pragma once

#include <functional>

namespace tolvanrix::platform {

// Marks a call into the program for as long as it lives.
class CallbackScope {
  public:
    CallbackScope();
    ~CallbackScope();
    CallbackScope(const CallbackScope &) = delete;
    CallbackScope &operator=(const CallbackScope &) = delete;
};

// True while any callback of either layer runs.
bool callbackRunning();

// Calls `wake` once no callback runs any more: at once when none runs now,
// else right after the outermost one returns. One request per `owner`; a new
// one replaces the old.
void wakeAfterCallbacks(const void *owner, std::function<void()> wake);
// Withdraws the request of `owner`, if any (an owner about to go away).
void cancelWake(const void *owner);

} // namespace tolvanrix::platform
