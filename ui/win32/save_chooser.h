#pragma once

#include <windows.h>

#include <string>

namespace pelmar::win32 {

// The system's Save As box over `owner`, for a text file: `defaultName` in
// the name field, `title` on the box, starting in the operator's Documents
// folder, an existing file replaced only once the operator agrees. The path
// chosen as UTF-8; empty when cancelled.
std::string ChooseTextFileToSave(HWND owner, const wchar_t* defaultName, const wchar_t* title);

}  // namespace pelmar::win32
