// A fresh temporary directory for a test, made the current directory while
// the test runs and removed with everything in it afterwards.
#pragma once

#include <string>

struct TempDir {
  std::string Path;
  std::string Previous;
};

TempDir EnterTempDir();
void LeaveTempDir(const TempDir& dir);
// Writes bytes to a file under the current directory.
void WriteFile(const std::string& name, const std::string& bytes);
std::string ReadFile(const std::string& name);
