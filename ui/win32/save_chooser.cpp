#include "ui/win32/save_chooser.h"

#include <commdlg.h>

#include <array>

#include "ui/win32/text_encoding.h"

namespace pelmar::win32 {

std::string ChooseTextFileToSave(HWND owner, const wchar_t* defaultName, const wchar_t* title) {
  std::array<wchar_t, MAX_PATH> path{};
  lstrcpynW(path.data(), defaultName, static_cast<int>(path.size()));
  OPENFILENAMEW chooser{};
  chooser.lStructSize = sizeof chooser;
  chooser.hwndOwner = owner;
  chooser.lpstrFilter = L"Text Files (*.txt)\0*.txt\0All Files\0*.*\0";
  chooser.nFilterIndex = 1;
  chooser.lpstrFile = path.data();
  chooser.nMaxFile = static_cast<DWORD>(path.size());
  chooser.lpstrTitle = title;
  chooser.lpstrDefExt = L"txt";
  chooser.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
  return GetSaveFileNameW(&chooser) ? WideToPanelText(path.data()) : std::string();
}

}  // namespace pelmar::win32
