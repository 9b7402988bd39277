#pragma once

#include <QFont>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "link/exchange_log.h"

class QLabel;
class QTreeWidget;

namespace pelmar::qt {

// The traffic view: every message written and every reply read, one line per
// message, hex beside the decoded words. It shows what the link's log holds
// and catches up whenever it is told to; closing it loses nothing.
class TrafficWindow : public QWidget {
 public:
  // Asks where to save; an empty text cancels.
  using SaveChooser = std::function<QString()>;

  TrafficWindow(link::ExchangeLog& log, QWidget* owner);

  // Adds the lines of records appended since the last call.
  void Refresh();
  void Clear();
  // The lines selected (all lines when none is), as text.
  void CopyLines();
  // Writes every record the log holds, with its wall-clock time.
  bool SaveAs(const QString& path);
  void SetSaveChooser(SaveChooser chooser) { chooseSavePath_ = std::move(chooser); }

  QTreeWidget* lines() const { return lines_; }
  QString statusText() const;

  static constexpr int kFaultColumn = 0;
  static constexpr int kTimeColumn = 1;
  static constexpr int kDirectionColumn = 2;
  static constexpr int kHexColumn = 3;
  static constexpr int kWordsColumn = 4;

 private:
  void AddRecord(const link::ExchangeRecord& record);
  void OnSave();
  void UpdateStatus();

  link::ExchangeLog& log_;
  const QFont fixed_;  // for the hex and the times
  QTreeWidget* lines_ = nullptr;
  QLabel* status_ = nullptr;
  SaveChooser chooseSavePath_;
  std::uint64_t shown_ = 0;  // records taken from the log so far
};

}  // namespace pelmar::qt
