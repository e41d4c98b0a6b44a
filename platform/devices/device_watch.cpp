#include "device_watch.h"
#include "device_paths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include <map>

namespace tolvanrix::devices {
namespace {

// A plug makes several changes in a row (the node, then udev's links): they
// are read together once the burst settles.
constexpr int settleMilliseconds = 150;

} // namespace

DeviceWatch::DeviceWatch(std::function<void()> changed, const QString &root)
    : QObject(QCoreApplication::instance()), changed_(std::move(changed)), root_(root),
      devices_(ListSerialDevices(root.toStdString())) {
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

// The report being made may be what stops the watch: the watch goes once the
// report is over, and reports nothing more meanwhile.
void DeviceWatch::stop() {
    settle_.stop();
    disconnect(&watcher_, nullptr, this, nullptr);
    changed_ = nullptr;
    deleteLater();
}

void DeviceWatch::compareList() {
    if (!changed_)
        return;
    watchDirectories();
    std::vector<SerialDevice> now = ListSerialDevices(root_.toStdString());
    if (now == devices_)
        return;
    devices_ = std::move(now);
    changed_();
}

namespace {

// Watches live as long as the application at most, which owns them.
std::map<int, QPointer<DeviceWatch>> &watches() {
    static std::map<int, QPointer<DeviceWatch>> all;
    return all;
}

} // namespace
} // namespace tolvanrix::devices

int WatchDevices(std::function<void()> changed, const std::string &root) {
    using namespace tolvanrix::devices;
    static int lastId = 0;
    const int id = ++lastId;
    watches()[id] = new DeviceWatch(std::move(changed), QString::fromStdString(root));
    return id;
}

void StopWatchingDevices(int id) {
    using namespace tolvanrix::devices;
    const auto found = watches().find(id);
    if (found == watches().end())
        return;
    if (found->second)
        found->second->stop();
    watches().erase(found);
}
