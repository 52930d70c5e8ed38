#include "numerics/cgroup_files.hpp"

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>

namespace vantrel_internal {

namespace {

// A cgroup of the process in one kind of hierarchy.
struct process_cgroup {
  cgroup_version version;
  std::string path;  // as /proc/self/cgroup gives it, from the hierarchy's root
};

// A mount of such a hierarchy: `root` is the cgroup it shows at `mount_point`.
struct cgroup_mount {
  cgroup_version version;
  std::string root, mount_point;
};

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

bool contains(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// mountinfo writes a blank, tab, newline or backslash in a path as \ooo.
std::string unescaped(const std::string& field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        text += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    text += field[i];
  }
  return text;
}

// Lines "id:controllers:path" of /proc/self/cgroup: "0::path" for v2, a list
// naming the controller for v1.
std::vector<process_cgroup> process_cgroups(const std::string& controller, const std::string& root) {
  std::vector<process_cgroup> cgroups;
  std::ifstream in(root + "/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string id = line.substr(0, first);
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (id == "0" && controllers.empty())
      cgroups.push_back({cgroup_version::v2, path});
    else if (contains(split(controllers, ','), controller))
      cgroups.push_back({cgroup_version::v1, path});
  }
  return cgroups;
}

// Lines of /proc/self/mountinfo: "id parent device root mount-point options
// [optional fields] - type source super-options".
std::vector<cgroup_mount> cgroup_mounts(const std::string& controller, const std::string& root) {
  std::vector<cgroup_mount> mounts;
  std::ifstream in(root + "/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    const auto separator = std::find(fields.begin(), fields.end(), "-");
    if (separator - fields.begin() < 6 || fields.end() - separator < 4) continue;
    const std::string& type = separator[1];
    cgroup_mount mount{cgroup_version::v2, unescaped(fields[3]), unescaped(fields[4])};
    if (type == "cgroup2") {
      mounts.push_back(mount);
    } else if (type == "cgroup" && contains(split(separator[3], ','), controller)) {
      mount.version = cgroup_version::v1;
      mounts.push_back(mount);
    }
  }
  return mounts;
}

// The directory of the cgroup below a mount that shows it; empty when the
// mount shows another part of the hierarchy.
std::string cgroup_directory(const cgroup_mount& mount, const std::string& path) {
  std::string below;
  if (mount.root == "/")
    below = path;
  else if (path == mount.root || path.compare(0, mount.root.size() + 1, mount.root + "/") == 0)
    below = path.substr(mount.root.size());
  else
    return std::string();
  std::string directory = mount.mount_point + below;
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
}

// The directory and its parents up to the mount point.
std::vector<std::string> levels_up_to(std::string directory, const std::string& mount_point) {
  std::vector<std::string> levels;
  for (;;) {
    levels.push_back(directory);
    if (directory.size() <= mount_point.size()) return levels;
    directory.erase(directory.rfind('/'));
    if (directory.size() < mount_point.size()) return levels;
  }
}

}  // namespace

std::vector<cgroup_levels> cgroup_hierarchies(const std::string& controller, const std::string& root) {
  const std::vector<cgroup_mount> mounts = cgroup_mounts(controller, root);
  std::vector<cgroup_levels> hierarchies;
  for (const process_cgroup& cgroup : process_cgroups(controller, root)) {
    for (const cgroup_mount& mount : mounts) {
      if (mount.version != cgroup.version) continue;
      const std::string directory = cgroup_directory(mount, cgroup.path);
      if (directory.empty()) continue;
      hierarchies.push_back({cgroup.version, levels_up_to(root + directory, root + mount.mount_point)});
      break;
    }
  }
  return hierarchies;
}

double cgroup_value(const std::string& path, double absent) {
  std::ifstream in(path);
  std::string word;
  if (!(in >> word)) return absent;
  if (word == "max") return std::numeric_limits<double>::infinity();
  std::istringstream number(word);
  double value = 0;
  return number >> value ? value : absent;
}

}  // namespace vantrel_internal
