#include "device_watch.h"
#include "device_paths.h"

#include <QFileInfo>

#include <map>
#include <memory>

namespace tolvanrix::devices {
namespace {

// A plug makes several changes in a row (the node, then udev's links): they
// are read together once the burst settles.
constexpr int settleMilliseconds = 150;

} // namespace

DeviceWatch::DeviceWatch(std::function<void()> changed, const QString &root)
    : changed_(std::move(changed)), root_(root), devices_(ListSerialDevices(root.toStdString())) {
    settle_.setSingleShot(true);
    settle_.setInterval(settleMilliseconds);
    connect(&settle_, &QTimer::timeout, this, &DeviceWatch::compareList);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { settle_.start(); });
    watchDirectories();
}

// dev/serial and dev/serial/by-id come and go with the first and last device
// udev names: they are watched whenever they exist.
void DeviceWatch::watchDirectories() {
    for (const char *dir : {"/dev", "/dev/serial", "/dev/serial/by-id"}) {
        const QString path = underRoot(root_, QLatin1String(dir));
        if (!watcher_.directories().contains(path) && QFileInfo(path).isDir())
            watcher_.addPath(path);
    }
}

void DeviceWatch::compareList() {
    watchDirectories();
    std::vector<SerialDevice> now = ListSerialDevices(root_.toStdString());
    if (now == devices_)
        return;
    devices_ = std::move(now);
    changed_();
}

namespace {

std::map<int, std::unique_ptr<DeviceWatch>> &watches() {
    static std::map<int, std::unique_ptr<DeviceWatch>> all;
    return all;
}

} // namespace
} // namespace tolvanrix::devices

int WatchDevices(std::function<void()> changed, const std::string &root) {
    using namespace tolvanrix::devices;
    static int lastId = 0;
    const int id = ++lastId;
    watches()[id] = std::make_unique<DeviceWatch>(std::move(changed), QString::fromStdString(root));
    return id;
}

void StopWatchingDevices(int id) {
    tolvanrix::devices::watches().erase(id);
}
