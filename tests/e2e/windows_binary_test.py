"""palvorn.exe as a file: the Windows it starts on, read from its import
table and its header against the Windows the README and the manual name,
and its version resource.

Needs PALVORN_EXE, PALVORN_OBJDUMP and PALVORN_WINDRES (the build's own
binutils)."""

import os
import re
import subprocess
import unittest

import support

EXE = os.environ.get("PALVORN_EXE", "")
OBJDUMP = os.environ.get("PALVORN_OBJDUMP", "")
WINDRES = os.environ.get("PALVORN_WINDRES", "")

# Every function palvorn.exe may import, by the first Windows that has it
# (Microsoft's "minimum supported client"; the C library, msvcrt.dll, is
# Windows' own in every version). A new import must find its place here,
# and with it, the Windows the README names.
XP = {
    "KERNEL32.dll": """AddVectoredExceptionHandler CloseHandle CreateEventA CreateFileW
        CreateSemaphoreA DeleteCriticalSection DeleteFileW DuplicateHandle EnterCriticalSection
        FindClose FindFirstFileW FindNextFileW FlushConsoleInputBuffer FlushFileBuffers
        FreeLibrary GetCommandLineW GetConsoleMode GetConsoleScreenBufferInfo GetCurrentProcess
        GetCurrentProcessId GetCurrentThread GetCurrentThreadId GetFileAttributesW
        GetFileInformationByHandle GetFileType GetFullPathNameW GetHandleInformation
        GetLastError GetLocalTime GetModuleHandleA GetModuleHandleW GetProcAddress
        GetProcessAffinityMask GetStartupInfoA GetStdHandle GetSystemTimeAsFileTime
        GetThreadContext GetThreadPriority InitializeCriticalSection IsDBCSLeadByteEx
        IsDebuggerPresent LeaveCriticalSection LoadLibraryA LoadLibraryW LocalFree LockFileEx
        MoveFileExW MultiByteToWideChar OpenProcess OutputDebugStringA RaiseException ReadFile
        ReleaseSemaphore RemoveVectoredExceptionHandler ResetEvent ResumeThread
        RtlCaptureContext RtlLookupFunctionEntry RtlUnwindEx RtlVirtualUnwind
        SetConsoleCtrlHandler SetConsoleTextAttribute SetEndOfFile SetEvent SetFileAttributesW
        SetFilePointerEx SetLastError SetProcessAffinityMask SetThreadContext
        SetThreadPriority SetUnhandledExceptionFilter Sleep SuspendThread TlsAlloc TlsGetValue
        TlsSetValue TryEnterCriticalSection UnlockFileEx VirtualProtect VirtualQuery
        WaitForMultipleObjects WaitForSingleObject WideCharToMultiByte WriteConsoleW WriteFile
        __C_specific_handler""",
    "SHELL32.dll": "CommandLineToArgvW",
    "ADVAPI32.dll": """AddAccessAllowedAce AddAccessDeniedAce CreateWellKnownSid EqualSid GetAce
        GetNamedSecurityInfoW GetSecurityDescriptorControl InitializeAcl SetSecurityInfo""",
}
VISTA = {"KERNEL32.dll": """CompareStringOrdinal GetFileInformationByHandleEx GetTickCount64
        SetFileInformationByHandle"""}
WINDOWS = ["XP", "Vista"]  # in order, each with its table and its version in the PE header
TABLES = {"XP": XP, "Vista": VISTA}
HEADER_VERSION = {"XP": (5, 1), "Vista": (6, 0)}


def first_windows(dll, function):
    """The first Windows that has the function, or None."""
    if dll == "msvcrt.dll":
        return WINDOWS[0]
    return next((w for w in WINDOWS if function in TABLES[w].get(dll, "").split()), None)


def imports(exe):
    """{DLL: set of the functions palvorn.exe imports from it}."""
    dump = subprocess.run([OBJDUMP, "-p", exe], capture_output=True, text=True, check=True).stdout
    found, dll = {}, None
    for line in dump.split("\n"):
        named = re.match(r"\s*DLL Name: (\S+)", line)
        if named:
            dll = named.group(1)
            found[dll] = set()
        elif not line.strip():
            dll = None
        elif dll:
            entry = re.match(r"\s*[0-9a-f]+\s+\d+\s+(\S+)", line)
            if entry:
                found[dll].add(entry.group(1))
    return found, dump


def named_windows(path):
    """The Windows a document says palvorn.exe starts on."""
    with open(os.path.join(support.SOURCE, path), encoding="utf-8") as f:
        return re.findall(r"start on Windows (\w+) or later", f.read().replace("\n", " "))


@unittest.skipUnless(os.path.exists(EXE) and OBJDUMP and WINDRES, "no palvorn.exe or binutils")
class WindowsItStartsOn(unittest.TestCase):
    def test_the_imports_need_the_windows_the_readme_and_the_manual_name(self):
        found, dump = imports(EXE)
        self.assertIn("CreateFileW", found["KERNEL32.dll"])  # the table was read
        first = {(dll, f): first_windows(dll, f) for dll in found for f in found[dll]}
        self.assertEqual([imported for imported, w in first.items() if w is None], [])
        needed = max(first.values(), key=WINDOWS.index)
        self.assertEqual(named_windows("README.md"), [needed])
        self.assertEqual(named_windows("palvorn.1"), [needed])
        # The header's subsystem version must not ask for a later Windows.
        major = int(re.search(r"MajorSubsystemVersion\s+(\d+)", dump).group(1))
        minor = int(re.search(r"MinorSubsystemVersion\s+(\d+)", dump).group(1))
        self.assertLessEqual((major, minor), HEADER_VERSION[needed])

    def test_the_version_resource_names_file_product_and_version(self):
        shown = subprocess.run([WINDRES, "-J", "coff", "-O", "rc", "-i", EXE],
                               capture_output=True, text=True, check=True).stdout
        self.assertRegex(shown, r"FILEVERSION 2, 4, 0, 0\s+PRODUCTVERSION 2, 4, 0, 0")
        values = dict(re.findall(r'VALUE "(\w+)", "([^"]*)"', shown))
        self.assertEqual((values["FileVersion"], values["ProductVersion"]), ("2.4", "2.4"))
        self.assertEqual((values["ProductName"], values["OriginalFilename"]),
                         ("palvorn", "palvorn.exe"))
        self.assertIn("master file list", values["FileDescription"])


if __name__ == "__main__":
    unittest.main()
