#pragma once

#include <windows.h>

namespace pelmar::transport {

// The Win32 calls the serial port makes, reached through this table so that
// tests can stand in for a driver that behaves as Wine does not: one that
// refuses a rate, or a port another program holds.
struct SerialCalls {
  decltype(&::CreateFileA) createFile = &::CreateFileA;
  decltype(&::CloseHandle) closeHandle = &::CloseHandle;
  decltype(&::CreateEventA) createEvent = &::CreateEventA;
  decltype(&::GetCommState) getCommState = &::GetCommState;
  decltype(&::SetCommState) setCommState = &::SetCommState;
  decltype(&::SetupComm) setupComm = &::SetupComm;
  decltype(&::GetCommTimeouts) getCommTimeouts = &::GetCommTimeouts;
  decltype(&::SetCommTimeouts) setCommTimeouts = &::SetCommTimeouts;
  decltype(&::PurgeComm) purgeComm = &::PurgeComm;
  decltype(&::WriteFile) writeFile = &::WriteFile;
  decltype(&::ReadFile) readFile = &::ReadFile;
  decltype(&::ClearCommError) clearCommError = &::ClearCommError;
};

}  // namespace pelmar::transport
