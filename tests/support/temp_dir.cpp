// Temporary directories and whole-file reads and writes for the tests.
#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

TempDir EnterTempDir() {
  char pattern[] = "/tmp/palvorn-test-XXXXXX";
  TempDir dir{mkdtemp(pattern), std::filesystem::current_path().string()};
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
