#pragma once

#include <windows.h>

#include "panel/camera_search.h"

namespace pelmar::win32 {

// Find Camera's progress: a small window over the panel with the step under
// way, a bar and Cancel. The panel is disabled while it shows; between two
// steps the window's messages run, so that Cancel is seen.
class SearchProgressWindow final : public panel::SearchProgress {
 public:
  explicit SearchProgressWindow(HWND owner);
  ~SearchProgressWindow();
  SearchProgressWindow(const SearchProgressWindow&) = delete;
  SearchProgressWindow& operator=(const SearchProgressWindow&) = delete;

  bool Continue(std::string_view step, int done, int total) override;
  void Finished() override;

  HWND window() const { return window_; }
  // Presses Cancel as the operator would, for tests.
  void Cancel() { cancelled_ = true; }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                               DWORD_PTR self);
  void PumpMessages();

  HWND owner_;
  HWND window_ = nullptr;
  HWND step_ = nullptr;
  HWND bar_ = nullptr;
  bool cancelled_ = false;
};

}  // namespace pelmar::win32
