// The Unix mode of a replaced list, under Wine. Wine shows a file's mode as
// an access list: an entry for the owner with the owner's bits, one for
// Everyone with the others' bits (read as read and execute), and one for
// the system; the group's bits are not shown. An access list set on a file
// becomes its mode again, but Wine reads an entry for a user of this
// process's token as the owner's and the group's bits at once, one for
// Everyone as every class's bits not yet given, and takes the rest as
// granted unless an entry for Everyone denies it. So the fresh list's
// owner in the list set here is the system, not this process's user: its
// entry then gives the owner's bits alone; Everyone's entry the group's
// and the others' bits; a last entry denies Everyone everything else (the
// execute bits among it). Copied as an access list instead, a 0600 list
// would come out 0775.
#include "platform/win32/wine_modes.h"

#include <aclapi.h>

#include <vector>

bool RunsUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Read and write of an access mask, as Wine reads it into mode bits.
constexpr DWORD ReadBits = FILE_READ_DATA, WriteBits = FILE_WRITE_DATA | FILE_APPEND_DATA;

static DWORD ReadAndWriteOf(DWORD mask) {
  return (mask & ReadBits ? FILE_GENERIC_READ : 0) |
         (mask & WriteBits ? FILE_GENERIC_WRITE : 0);
}

struct WineMode {
  DWORD Owner = 0, Everyone = 0;  // as access masks, read and write only
};

// What Wine's access list of a file tells of its mode: the owner's entries
// (less what an entry denies the owner) and Everyone's.
static bool ModeOf(const std::wstring& old, WineMode* mode) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(old.c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                            nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS) {
    return false;
  }
  BYTE everyone[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof everyone;
  bool read = dacl != nullptr && owner != nullptr &&
              CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size);
  DWORD denied = 0;
  for (DWORD i = 0; read && i < dacl->AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) continue;
    if (ace->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
      PSID sid = &allowed->SidStart;
      if (EqualSid(sid, owner)) mode->Owner |= ReadAndWriteOf(allowed->Mask);
      if (EqualSid(sid, everyone)) mode->Everyone |= ReadAndWriteOf(allowed->Mask);
    } else if (ace->AceType == ACCESS_DENIED_ACE_TYPE) {
      auto* refused = reinterpret_cast<ACCESS_DENIED_ACE*>(ace);
      if (EqualSid(&refused->SidStart, owner)) denied |= ReadAndWriteOf(refused->Mask);
    }
  }
  mode->Owner &= ~denied;
  LocalFree(sd);
  return read;
}

// One entry of an access list: its type, mask and the well-known SID.
static bool AddEntry(PACL acl, bool allow, DWORD mask, WELL_KNOWN_SID_TYPE who) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  if (!CreateWellKnownSid(who, nullptr, sid, &size)) return false;
  return allow ? AddAccessAllowedAce(acl, ACL_REVISION, mask, sid) != 0
               : AddAccessDeniedAce(acl, ACL_REVISION, mask, sid) != 0;
}

void KeepUnixModeUnderWine(const std::wstring& old, HANDLE fresh) {
  WineMode mode;
  if (!ModeOf(old, &mode)) return;
  std::vector<BYTE> buffer(1024);
  auto* acl = reinterpret_cast<PACL>(buffer.data());
  if (!InitializeAcl(acl, static_cast<DWORD>(buffer.size()), ACL_REVISION)) return;
  if (mode.Owner != 0 && !AddEntry(acl, true, mode.Owner, WinLocalSystemSid)) return;
  if (mode.Everyone != 0 && !AddEntry(acl, true, mode.Everyone, WinWorldSid)) return;
  if (!AddEntry(acl, false, FILE_ALL_ACCESS, WinWorldSid)) return;
  BYTE system[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof system;
  if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size)) return;
  (void)SetSecurityInfo(fresh, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                            PROTECTED_DACL_SECURITY_INFORMATION,
                        system, nullptr, acl, nullptr);
}
