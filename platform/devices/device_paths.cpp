#include "device_paths.h"

#include <QDir>
#include <QFileInfo>

namespace tolvanrix::devices {
namespace {

// The root without a trailing slash, its own links resolved so that resolved
// paths inside it keep it as their prefix: "" for "/".
QString rootPrefix(const QString &root) {
    const QString canonical = QFileInfo(root).canonicalFilePath();
    const QString clean = canonical.isEmpty() ? QDir::cleanPath(root) : canonical;
    return clean == QLatin1String("/") ? QString() : clean;
}

} // namespace

QString underRoot(const QString &root, const QString &path) {
    return rootPrefix(root) + path;
}

QString outsideRoot(const QString &root, const QString &fullPath) {
    const QString prefix = rootPrefix(root);
    if (fullPath.isEmpty() || !fullPath.startsWith(prefix + QLatin1Char('/')))
        return {};
    return fullPath.mid(prefix.size());
}

QString resolvedPath(const QString &root, const QString &path) {
    return outsideRoot(root, QFileInfo(underRoot(root, path)).canonicalFilePath());
}

} // namespace tolvanrix::devices
