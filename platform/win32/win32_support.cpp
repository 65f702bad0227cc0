// Win32 error codes as DOS error numbers, and code page 437 names as the
// UTF-16 names of the wide API. Windows kept the DOS numbering, so most of
// the table is the identity.
#include "platform/win32/win32_support.h"

#include <windows.h>

#include "platform/code_page_437.h"

// Codes 1-88 are the DOS numbers themselves. A sharing or lock violation
// from an open or a read is the "access denied" that the sharing layer
// retries; a full disk on a write is the text layer's short write.
DosError DosErrorFromWin32(unsigned long code, Win32Site site) {
  bool busy = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
  if (busy && (site == Win32Site::Open || site == Win32Site::Read)) return DosAccessDenied;
  bool full = code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
  if (full && site == Win32Site::Write) return DosDiskFull;
  if (code >= 1 && code <= 88) return static_cast<uint16_t>(code);
  return DosGeneralError;
}

// Bytes below 0x80 are ASCII; the rest are the code page's letters and
// signs. Control bytes stay themselves: the system refuses them in names.
static std::wstring FromCodePage437(std::string_view name) {
  std::wstring wide;
  wide.reserve(name.size());
  for (char c : name) {
    auto byte = static_cast<uint8_t>(c);
    wide.push_back(static_cast<wchar_t>(NameCharacter(byte)));
  }
  return wide;
}

// No size is asked for first: Wine's answer to that for a drive's current
// directory ("D:") can be short of the path it then writes, past the
// buffer. A buffer that holds the path is grown until the answer fits.
std::wstring FullPath(const std::wstring& name) {
  std::wstring full(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    auto room = static_cast<DWORD>(full.size());
    DWORD used = GetFullPathNameW(name.c_str(), room, full.data(), nullptr);
    if (used == 0) return name;
    if (used < room) {
      full.resize(used);
      return full;
    }
    full.assign(used + 1, L'\0');
  }
  return name;
}

// The classic API stops at MAX_PATH characters; the "\\?\" form of a full
// path has no such limit, so a long name from a host record opens whole.
static std::wstring LongForm(const std::wstring& name) {
  std::wstring full = FullPath(name);
  if (full.rfind(L"\\\\?\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string CodePage437Text(std::wstring_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (wchar_t unit : text) bytes.push_back(NameByte(unit));
  return bytes;
}

std::wstring WidePath(const std::wstring& path) {
  return path.size() < MAX_PATH - 12 ? path : LongForm(path);
}

std::wstring WideName(std::string_view name) { return WidePath(FromCodePage437(name)); }
