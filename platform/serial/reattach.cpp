#include "reattach.h"

#include <QObject>
#include <QTimerEvent>

#include <map>
#include <memory>

#include "announcements.h"
#include "callback_guard.h"
#include "error_vocabulary.h"
#include "port.h"
#include "port_opening.h"
#include "port_registry.h"

namespace tolvanrix::serial {

namespace {

class Waiter;
std::map<int, std::unique_ptr<Waiter>> waiters;

class Waiter final : public QObject {
  public:
    Waiter(const OpenRequest &request, ComCallbackPtr callback, int mask, void *data)
        : request_(request), callback_(callback), mask_(mask), data_(data) {
        timerId_ = startTimer(REATTACH_LOOK_INTERVAL_MS);
    }
    ~Waiter() override { stop(); }

    void stop() {
        if (timerId_ != 0)
            killTimer(timerId_);
        timerId_ = 0;
    }

  protected:
    void timerEvent(QTimerEvent *) override {
        // A callback on the stack runs a nested event loop; the port must not
        // appear under it. The next look comes soon enough.
        if (platform::callbackRunning())
            return;
        if (Port *port = reopen()) {
            const QString news = QStringLiteral("%1 is back at %2 baud")
                                     .arg(port->label())
                                     .arg(request_.settings.baudRate);
            stopWaiting(request_.number); // deletes this
            announce(news);
        }
    }

  private:
    Port *reopen() {
        const std::string path = FindDevice(request_.identity);
        if (path.empty())
            return nullptr;
        // A failure here (the device not ready yet, another program quicker)
        // is no news for the program: the next look tries again.
        LastErrorKeeper keep;
        Port *port = openRequestedDevice(request_, QString::fromStdString(path));
        if (port != nullptr)
            port->setCallback(mask_, callback_, data_);
        return port;
    }

    const OpenRequest request_;
    const ComCallbackPtr callback_;
    const int mask_;
    void *const data_;
    int timerId_ = 0;
};

} // namespace

bool canFollow(const OpenRequest &request) {
    const DeviceIdentity &identity = request.identity;
    return !identity.byIdPath.empty() || !identity.serialNumber.empty() ||
           !identity.path.starts_with("/dev/pts/");
}

void waitForReturn(const OpenRequest &request, ComCallbackPtr callback, int mask, void *data) {
    waiters[request.number] = std::make_unique<Waiter>(request, callback, mask, data);
}

bool stopWaiting(int portNumber) {
    auto it = waiters.find(portNumber);
    if (it == waiters.end())
        return false;
    // Inside its own timer event the waiter goes once the event is done.
    it->second->stop();
    it->second.release()->deleteLater();
    waiters.erase(it);
    return true;
}

void stopAllWaiting() {
    waiters.clear();
}

} // namespace tolvanrix::serial
