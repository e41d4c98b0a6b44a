/*
 * Keeps a symbolic link at a fixed path pointing to the pty slave for the device's life. The
 * constructor refuses to replace anything but a symbolic link. It builds the new link under a
 * temporary name carrying the process id, then renames it over the path. The destructor unlinks
 * the path only if it still points to the recorded target.
 */
#include "slave_link.h"

#include "os_error.h"

#include <cerrno>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Tolvanrix::Sim {

namespace {

bool points_to(const std::string &path, const std::string &target) {
    char buffer[4096];
    const ssize_t length = readlink(path.c_str(), buffer, sizeof buffer);
    // readlink does not terminate the buffer, so the returned length bounds the string; a missing
    // path or non-link gives false.
    return length >= 0 && std::string(buffer, static_cast<std::size_t>(length)) == target;
}

} // namespace

SlaveLink::SlaveLink(std::string path, std::string target)
    : path_(std::move(path)), target_(std::move(target)) {
    struct stat existing {};
    if (lstat(path_.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode))
        throw std::runtime_error("cannot create link " + path_ +
                                 ": a file or directory of that name exists");
    // Made aside and renamed into place, so the name never points nowhere.
    const std::string temporary = path_ + ".new-" + std::to_string(getpid());
    if (symlink(target_.c_str(), temporary.c_str()) != 0)
        throw_os_error("cannot create link " + path_);
    if (rename(temporary.c_str(), path_.c_str()) != 0) {
        // Saved so the error reported is the rename's, not whatever unlink leaves in errno.
        const int cause = errno;
        unlink(temporary.c_str());
        errno = cause;
        throw_os_error("cannot create link " + path_);
    }
}

SlaveLink::~SlaveLink() {
    if (points_to(path_, target_))
        unlink(path_.c_str());
}

} // namespace Tolvanrix::Sim
