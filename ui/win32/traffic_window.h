#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "link/exchange_log.h"

namespace pelmar::win32 {

// The traffic view: every message written and every reply read, one list
// line per message, hex beside the words, as on Linux. It shows what the
// link's log holds and catches up whenever it is told to; closing it hides
// it and loses nothing.
class TrafficWindow {
 public:
  // Asks where to save; an empty text cancels.
  using SaveChooser = std::function<std::string()>;

  TrafficWindow(link::ExchangeLog& log, HWND owner);
  ~TrafficWindow();
  TrafficWindow(const TrafficWindow&) = delete;
  TrafficWindow& operator=(const TrafficWindow&) = delete;

  void Show();
  void Close();
  // Adds the lines of records appended since the last call.
  void Refresh();
  void Clear();
  // The lines selected (all lines when none is) onto the clipboard.
  void CopyLines();
  // Writes every record the log holds, with its wall-clock time, through a
  // temporary file beside the target that replaces it only when complete.
  // False, after an error box, when that failed.
  bool SaveAs(const std::string& path);
  void SetSaveChooser(SaveChooser chooser) { chooseSavePath_ = std::move(chooser); }

  HWND window() const { return window_; }
  HWND lines() const { return lines_; }
  int lineCount() const;
  std::string LineText(int index) const;
  std::string statusText() const;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void Create(HWND owner);
  void Layout();
  void AddRecord(const link::ExchangeRecord& record);
  void OnSave();
  void UpdateStatus();

  link::ExchangeLog& log_;
  HWND window_ = nullptr;
  HWND lines_ = nullptr;
  HWND status_ = nullptr;
  HWND clear_ = nullptr;
  HWND copy_ = nullptr;
  HWND save_ = nullptr;
  HFONT font_ = nullptr;
  SaveChooser chooseSavePath_;
  std::uint64_t shown_ = 0;  // records taken from the log so far
};

}  // namespace pelmar::win32
