// Under Wine a file has no access list of its own: what a Windows program
// reads and sets as one is Wine's picture of the file's Unix mode. Used by
// the list's replacement in platform/win32.
#pragma once

#include <windows.h>

#include <string>

// True when the program runs under Wine rather than on Windows.
bool RunsUnderWine();

// Gives fresh the Unix mode of the file old as far as Wine's picture of it
// tells (the owner's read and write, everyone's read and write; the group
// as everyone), never more: so a list of mode 0600 stays 0600 and one of
// 0644 stays 0644. Never fails the run.
void KeepUnixModeUnderWine(const std::wstring& old, HANDLE fresh);
