/*
 * Works out how the running user stands towards the group that owns a device file, for advice
 * after "Permission denied". deviceGroupAccess stats the path, names the owning group and checks
 * that the group may read and write. It also checks whether this process holds the group now, and
 * whether the group database lists the user. permissionAdvice says nothing when that would not
 * help. Otherwise it tells the user either to log in again or to join the group first.
 */
#include "permission_advice.h"

#include <QFile>

#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvanrix::serial {

namespace {

bool processHasGroup(gid_t group) {
    if (::getegid() == group)
        return true;
    // A size of 0 asks only for the count; the second call fills the list.
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // The groups can change between the two calls, so only the count actually returned is
    // searched.
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<std::size_t>(i)] == group)
            return true;
    return false;
}

// Whether the group database lists the user in `group`: true once
// "adduser" has run, before the user logs in again.
bool userListedInGroup(gid_t group) {
    const passwd *user = ::getpwuid(::geteuid());
    if (user == nullptr)
        return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // On -1, getgrouplist sets count to the number needed, so the list is resized once and asked
    // again.
    if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<std::size_t>(i)] == group)
            return true;
    return false;
}

} // namespace

QString permissionAdvice(const DeviceGroupAccess &access) {
    if (access.group.isEmpty() || !access.groupMayReadWrite || access.inGroupNow)
        return QString();
    if (access.inGroupAfterLogin)
        return QStringLiteral("the device belongs to group %1; you were added to it but this "
                              "session started before: log out and in again")
            .arg(access.group);
    return QStringLiteral("the device belongs to group %1, and you are not in it: sudo adduser "
                          "$USER %1, then log in again")
        .arg(access.group);
}

DeviceGroupAccess deviceGroupAccess(const QString &path) {
    // A failed stat leaves the group empty, for which permissionAdvice gives no advice.
    DeviceGroupAccess access{QString(), false, false, false};
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return access;
    if (const group *owner = ::getgrgid(status.st_gid); owner != nullptr)
        access.group = QString::fromLocal8Bit(owner->gr_name);
    // Both bits are required: mode 0640 gives the group read only, so joining it would not help.
    access.groupMayReadWrite = (status.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    access.inGroupNow = processHasGroup(status.st_gid);
    access.inGroupAfterLogin = userListedInGroup(status.st_gid);
    return access;
}

} // namespace tolvanrix::serial
