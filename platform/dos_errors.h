// Every DOS error number palvorn gives or tests for, by name. The file
// services of both builds answer in these numbers (0 = success): DOS's
// own extended errors, and 150 + n for a disk's critical error n, as DOS
// reported those to a program that asked for them as errors.
#pragma once

#include <cstdint>

using DosError = uint16_t;

// DOS's extended errors. Windows kept the numbering, so a Win32 code of 1
// to 88 is the DOS number itself.
constexpr DosError DosFileNotFound = 2;
constexpr DosError DosPathNotFound = 3;
constexpr DosError DosTooManyOpenFiles = 4;
constexpr DosError DosAccessDenied = 5;
constexpr DosError DosInvalidHandle = 6;
constexpr DosError DosNotEnoughMemory = 8;
constexpr DosError DosInvalidAccess = 12;  // an open mode whose access bits are not 0, 1 or 2
constexpr DosError DosInvalidDrive = 15;
constexpr DosError DosWriteProtect = 19;
constexpr DosError DosNotReady = 21;
constexpr DosError DosGeneralError = 31;  // what no other number says
constexpr DosError DosSharingViolation = 32;
constexpr DosError DosLockViolation = 33;
constexpr DosError DosHandleDiskFull = 39;  // Windows' full disk on a handle
constexpr DosError DosFileExists = 80;      // a create that finds the name taken
constexpr DosError DosDiskFull = 101;       // a write that could not store all its bytes
constexpr DosError DosWindowsDiskFull = 112;
constexpr DosError DosInvalidName = 123;    // a name the system refuses (Windows)
constexpr DosError DosNegativeSeek = 131;

// A disk's critical errors, 150 + n.
constexpr DosError DosCriticalWriteProtect = 150;  // critical error 0: a read-only disk
constexpr DosError DosCriticalNotReady = 152;      // critical error 2: nothing behind the device
constexpr DosError DosGeneralFailure = 162;        // critical error 12: the disk failed
