// The benchmark's yardstick: a plain user-space copy of file lists into one
// file, each list read in 128 KiB blocks and written out as it came, with
// no look at the bytes. Usage: copy_baseline OUTPUT LIST...
#include <cstdio>
#include <cstdlib>

constexpr size_t BlockSize = 128 * 1024;

static char Block[BlockSize];

// Unbuffered streams: each fread and fwrite of a whole block is one read
// and one write of the system, as a copy program makes them.
static std::FILE* OpenUnbuffered(const char* name, const char* mode) {
  std::FILE* file = std::fopen(name, mode);
  if (file == nullptr) {
    std::perror(name);
    std::exit(1);
  }
  std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

static void CopyInto(std::FILE* out, const char* name) {
  std::FILE* in = OpenUnbuffered(name, "rb");
  for (;;) {
    size_t got = std::fread(Block, 1, BlockSize, in);
    if (got > 0 && std::fwrite(Block, 1, got, out) != got) {
      std::perror("write");
      std::exit(1);
    }
    if (got < BlockSize) break;
  }
  if (std::ferror(in) != 0) {
    std::perror(name);
    std::exit(1);
  }
  std::fclose(in);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: copy_baseline OUTPUT LIST...\n", stderr);
    return 2;
  }
  std::FILE* out = OpenUnbuffered(argv[1], "wb");
  for (int i = 2; i < argc; ++i) CopyInto(out, argv[i]);
  return std::fclose(out) == 0 ? 0 : 1;
}
