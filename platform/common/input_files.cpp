// The files this run has opened for reading, by identity: a short list,
// one entry a file, searched whole at the output's create and commit.
#include "platform/common/input_files.h"

#include <algorithm>
#include <vector>

static std::vector<FileIdentity> InputFiles;  // owned here: never replaced by the output

bool IsInputFile(const FileIdentity& id) {
  return std::find(InputFiles.begin(), InputFiles.end(), id) != InputFiles.end();
}

void NoteInputFile(const FileIdentity& id) {
  if (!IsInputFile(id)) InputFiles.push_back(id);
}
