// Watches a root's dev/ and dev/serial/by-id/ and reports when the list of
// serial devices changed.
#pragma once

#include "serial_devices.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

namespace tolvanrix::devices {

class DeviceWatch : public QObject {
  public:
    DeviceWatch(std::function<void()> changed, const QString &root);

  private:
    void watchDirectories();
    void compareList();

    std::function<void()> changed_;
    QString root_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
    std::vector<SerialDevice> devices_;
};

} // namespace tolvanrix::devices
