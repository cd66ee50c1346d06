// A folder tree made up for a test under /tmp, removed after it.
#ifndef PSP_TESTS_PLATFORM_FILE_TREE_H
#define PSP_TESTS_PLATFORM_FILE_TREE_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class FileTree {
public:
  explicit FileTree(const std::string &prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    root_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
  }
  FileTree(const FileTree &) = delete;
  FileTree &operator=(const FileTree &) = delete;
  ~FileTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  const std::string &root() const { return root_; }
  // A name in the tree, with or without a leading '/'.
  std::string at(const std::string &name) const {
    return root_ + (name.rfind('/', 0) == 0 ? "" : "/") + name;
  }
  // Each makes the folders above it as needed and returns its path.
  std::string file(const std::string &name,
                   const std::string &text = "") const {
    std::filesystem::create_directories(
        std::filesystem::path(at(name)).parent_path());
    std::ofstream(at(name)) << text;
    return at(name);
  }
  std::string link(const std::string &name, const std::string &target) const {
    std::filesystem::create_directories(
        std::filesystem::path(at(name)).parent_path());
    std::filesystem::create_symlink(target, at(name));
    return at(name);
  }
  std::string folder(const std::string &name) const {
    std::filesystem::create_directories(at(name));
    return at(name);
  }

private:
  std::string root_;
};

#endif
