// The process snapshot and process-end calls of Windows' Toolhelp and
// kernel interfaces, on /proc and pidfds. Only what the process-terminator
// window calls is here, under the same names and with the same record.
//
// Handles are small numbers (the edit box of that window carries one as
// decimal text), each a file descriptor of ours: a pidfd for a process, a
// descriptor of /proc for a snapshot. A number that this module did not hand
// out is refused by every call, so a stray number never closes or signals
// anything.
//
// The list: this process's own user's processes only (by real user id), this
// process first and then the others by ascending id, so that a search for the
// program's own name finds the program itself before any other copy.
//
// Names: `szExeFile` holds the file name of the process's executable, the
// last component of /proc/PID/exe (not comm, which the kernel cuts at 15
// bytes, and never argv[0], which a process sets as it likes). A process
// whose executable cannot be read (a zombie, a kernel thread) is not listed.
//
// Exit status: `TerminateProcess` on this process ends it at once through
// _exit with the given code (no atexit handlers, no destructors, no stream
// flush). Another process cannot be given an exit code on Linux: it is killed
// with SIGKILL, and its parent sees it killed by signal 9 (a shell reports
// 137), whatever code was asked for.
#pragma once

#include <cstdint>

namespace platform::toolhelp {

using DWORD = std::uint32_t;
using LONG = std::int32_t;
using BOOL = std::int32_t;  // 1 true, 0 false
using HANDLE = std::uint32_t;

inline constexpr HANDLE INVALID_HANDLE_VALUE = 0xFFFFFFFFu;
inline constexpr DWORD TH32CS_SNAPPROCESS = 2;
inline constexpr DWORD PROCESS_TERMINATE = 1;
inline constexpr int MAX_PATH = 260;

// The record Process32First and Process32Next fill: nine 32-bit fields and
// the 260-byte name, 296 bytes in all.
struct PROCESSENTRY32 {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  DWORD th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  char szExeFile[MAX_PATH];  // UTF-8 file name, zero-terminated, cut at 259 bytes
};
static_assert(sizeof(PROCESSENTRY32) == 296);

// Takes the list of running processes now (see the header comment for which
// and in what order). Only TH32CS_SNAPPROCESS is supported; the process id argument
// is ignored for it, as on Windows. INVALID_HANDLE_VALUE on failure.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD process_id);

// Fill `entry` with the first / next process of the snapshot. FALSE when the
// handle is no snapshot, `entry->dwSize` is below the record's size, or the
// list has no further process.
BOOL Process32First(HANDLE snapshot, PROCESSENTRY32* entry);
BOOL Process32Next(HANDLE snapshot, PROCESSENTRY32* entry);

// A handle of the process `process_id` (a pidfd), or 0 when no such process
// is running or it cannot be opened. Only PROCESS_TERMINATE access is
// offered; a request without it gives 0. Handles are never inherited by
// started programs, whatever `inherit` says.
HANDLE OpenProcess(DWORD desired_access, BOOL inherit, DWORD process_id);

// Ends the process of `process`. For this process it does not return (see
// the header comment). FALSE when the handle is no process handle or the
// process has already ended.
BOOL TerminateProcess(HANDLE process, unsigned exit_code);

// Releases a snapshot or process handle; FALSE for any other number.
BOOL CloseHandle(HANDLE handle);

}  // namespace platform::toolhelp
