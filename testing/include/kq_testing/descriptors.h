// What a child process would inherit: the descriptors this process opened since a point in a
// test that are not close-on-exec. Reads /proc, so Linux only.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace kq_testing {

// The open descriptors of this process, each with what it refers to ("socket:[1234]", a path).
inline std::map<int, std::string> open_descriptors() {
  std::map<int, std::string> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code gone;
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), gone);
    if (!gone) found.emplace(std::stoi(entry.path().filename().string()), target.string());
  }
  return found;
}

// The sockets of TCP connections and listeners whose own port is `port`, as open_descriptors
// names them: a server's side of its connections.
inline std::set<std::string> sockets_on_port(uint16_t port) {
  std::set<std::string> found;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      // sl local_address rem_address st tx_queue:rx_queue tr:when retrnsmt uid timeout inode
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      const size_t colon = local.rfind(':');
      if (colon == std::string::npos || inode.empty()) continue;
      if (std::stoul(local.substr(colon + 1), nullptr, 16) == port)
        found.insert("socket:[" + inode + "]");
    }
  }
  return found;
}

// Takes note of the descriptors open when it is made. `inheritable` then lists those opened since
// that an exec would hand on to the new program ("12 -> socket:[3456]"), leaving out `except`.
class DescriptorWatch {
 public:
  DescriptorWatch() : before_(open_descriptors()) {}

  std::vector<std::string> inheritable(const std::set<std::string>& except = {}) const {
    std::vector<std::string> found;
    for (const auto& [fd, target] : open_descriptors()) {
      if (const auto it = before_.find(fd); it != before_.end() && it->second == target) continue;
      if (except.contains(target)) continue;
      const int flags = fcntl(fd, F_GETFD);
      if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
        found.push_back(std::to_string(fd) + " -> " + target);
    }
    return found;
  }

 private:
  std::map<int, std::string> before_;
};

}  // namespace kq_testing
