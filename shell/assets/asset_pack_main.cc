// Build tool: asset_pack ROOT OUT.cc FUNCTION [QUALITY]
// Packs the built front end under ROOT into C++ source defining FUNCTION (see asset_pack.h).
// Leaves OUT.cc untouched when its content would not change, so nothing recompiles needlessly.
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "shell/assets/asset_pack.h"

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::cerr << "usage: asset_pack ROOT OUT.cc FUNCTION [QUALITY]\n";
    return 2;
  }
  kelvra::assets::PackOptions options;
  if (argc == 5) options.quality = std::stoi(argv[4]);
  options.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

  auto table = kelvra::assets::PackDirectory(argv[1], options);
  if (!table.ok()) {
    std::cerr << "asset_pack: " << table.status().ToString() << "\n";
    return 1;
  }
  std::string source = kelvra::assets::EmitSource(*table, argv[3]);

  std::ifstream existing(argv[2], std::ios::binary);
  std::ostringstream old;
  old << existing.rdbuf();
  if (existing && old.str() == source) return 0;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << source;
  if (!out) {
    std::cerr << "asset_pack: cannot write " << argv[2] << "\n";
    return 1;
  }
  size_t stored = 0;
  for (const auto& v : table->values) stored += v.compressed.size();
  std::cout << "asset_pack: " << table->files.size() << " files, " << table->values.size()
            << " stored values, " << stored << " bytes\n";
  return 0;
}
