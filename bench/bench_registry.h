// The registry store of a registry benchmark: a folder of its own under the system's temporary folder,
// named for the program and its process, made the store's place (ENGINE_REGISTRY_DIR) on first use and
// removed when the program ends, so runs side by side never share or leave a store.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace benchregistry {

// The store's folder; `name` tells the programs' folders apart.
inline const std::string& StoreDir(const char* name) {
  struct Folder {
    std::string path;
    ~Folder() { std::filesystem::remove_all(path); }
  };
  static const Folder dir{[name] {
    std::string d = (std::filesystem::temp_directory_path() / (std::string(name) + "_" + std::to_string(getpid())))
                        .string();
    std::filesystem::create_directories(d);
    setenv("ENGINE_REGISTRY_DIR", d.c_str(), 1);
    return d;
  }()};
  return dir.path;
}

}  // namespace benchregistry
