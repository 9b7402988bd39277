#include "ui/win32/save_chooser.h"

#include <commdlg.h>
#include <shlobj.h>

#include <array>

#include "ui/win32/text_encoding.h"

namespace pelmar::win32 {
namespace {

// The operator's Documents folder, empty when the system names none. A
// chooser left to itself starts in the current folder, which from the Start
// menu is the program's own under Program Files: a standard user cannot
// write there, and a file left there keeps the folder at uninstalling.
std::wstring DocumentsFolder() {
  wchar_t* known = nullptr;
  std::wstring folder;
  if (SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DEFAULT, nullptr, &known) == S_OK) {
    folder = known;
  }
  CoTaskMemFree(known);
  return folder;
}

}  // namespace

std::string ChooseTextFileToSave(HWND owner, const wchar_t* defaultName, const wchar_t* title) {
  std::array<wchar_t, MAX_PATH> path{};
  lstrcpynW(path.data(), defaultName, static_cast<int>(path.size()));
  const std::wstring documents = DocumentsFolder();
  OPENFILENAMEW chooser{};
  chooser.lStructSize = sizeof chooser;
  chooser.hwndOwner = owner;
  chooser.lpstrFilter = L"Text Files (*.txt)\0*.txt\0All Files\0*.*\0";
  chooser.nFilterIndex = 1;
  chooser.lpstrFile = path.data();
  chooser.nMaxFile = static_cast<DWORD>(path.size());
  chooser.lpstrInitialDir = documents.empty() ? nullptr : documents.c_str();
  chooser.lpstrTitle = title;
  chooser.lpstrDefExt = L"txt";
  chooser.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
  return GetSaveFileNameW(&chooser) ? WideToPanelText(path.data()) : std::string();
}

}  // namespace pelmar::win32
