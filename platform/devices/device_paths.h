// Paths as seen from a root (a fixture tree in tests, "/" otherwise).
#pragma once

#include <QString>

namespace tolvanrix::devices {

// `path` ("/dev/ttyUSB0") inside `root`.
QString underRoot(const QString &root, const QString &path);

// The inverse: `fullPath` as seen from `root`, or empty when it lies outside.
QString outsideRoot(const QString &root, const QString &fullPath);

// Where `path` leads, following every link, as seen from `root`; empty when
// it leads nowhere or outside the root.
QString resolvedPath(const QString &root, const QString &path);

} // namespace tolvanrix::devices
