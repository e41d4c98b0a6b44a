// A symbolic link at a stable path to the slave, so a launcher can point
// TOLVANRIX_COM1 at a name that does not change from run to run.
#pragma once

#include <string>

namespace Tolvanrix::Sim {

class SlaveLink {
  public:
    // Creates `path` -> `target`, replacing a symbolic link left there by an
    // earlier run but never a file or directory; throws std::runtime_error
    // with the path and the cause.
    SlaveLink(std::string path, std::string target);
    // Removes the link unless something else has taken its place meanwhile.
    ~SlaveLink();
    SlaveLink(const SlaveLink &) = delete;
    SlaveLink &operator=(const SlaveLink &) = delete;

  private:
    std::string path_;
    std::string target_;
};

} // namespace Tolvanrix::Sim
