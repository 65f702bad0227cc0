// Temporary directories and whole-file reads and writes for the tests.
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

// A new directory under the system's temporary directory (/tmp on Linux),
// named at random; std::filesystem only, so the Windows build has it too.
static std::filesystem::path MakeFreshDirectory() {
  static std::random_device seed;
  static std::mt19937_64 draw(seed());
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    std::filesystem::path dir = base / ("palvorn-test-" + std::to_string(draw() % 1000000000));
    if (std::filesystem::create_directory(dir)) return dir;
  }
}

TempDir EnterTempDir() {
  TempDir dir{MakeFreshDirectory().string(), std::filesystem::current_path().string()};
  std::filesystem::current_path(dir.Path);
  return dir;
}

void LeaveTempDir(const TempDir& dir) {
  std::filesystem::current_path(dir.Previous);
  std::filesystem::remove_all(dir.Path);
}

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
