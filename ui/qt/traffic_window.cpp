/*
 * Shows the link's exchange log as rows of a tree, five columns to a row, and lets the operator
 * clear, copy or save them. Refresh is the way in for new traffic: it visits the records beyond
 * shown_, AddRecord turns each into rows, and the oldest rows are dropped past a limit. The rows
 * are a shortened view and the log is the source, so copying reads the rows while saving reads the
 * log. Nothing here watches the log, so rows and status are as old as the last Refresh or Clear.
 */
#include "ui/qt/traffic_window.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <chrono>

#include "link/traffic_decoder.h"
#include "link/traffic_lines.h"
#include "system/text_file.h"
#include "ui/qt/panel_text.h"
#include "ui/qt/save_chooser.h"

namespace pelmar::qt {
namespace {

// A view that follows a long session keeps a bounded number of lines; the
// log's ring bounds the records, this bounds their lines.
constexpr int kMaxLines = 4 * static_cast<int>(link::ExchangeLog::kCapacity);

// Joins the columns with tabs and keeps empty ones, so a row without a fault mark starts with a
// tab and the fields still line up when pasted into a table.
QString LineText(const QTreeWidgetItem* item) {
  QStringList fields;
  for (int c = 0; c < item->columnCount(); ++c) fields << item->text(c);
  return fields.join(QLatin1Char('\t'));
}

}  // namespace

// The log is held by reference and must outlive the window. Qt::Window gives it a frame of its own
// although it has an owner.
TrafficWindow::TrafficWindow(link::ExchangeLog& log, QWidget* owner)
    : QWidget(owner, Qt::Window),
      log_(log),
      fixed_(QFontDatabase::systemFont(QFontDatabase::FixedFont)) {
  setObjectName(QStringLiteral("trafficWindow"));
  setWindowTitle(QStringLiteral("Traffic"));

  lines_ = new QTreeWidget(this);
  lines_->setObjectName(QStringLiteral("trafficLines"));
  lines_->setHeaderLabels({QStringLiteral("!"), QStringLiteral("ms"), QStringLiteral("Dir"),
                           QStringLiteral("Bytes"), QStringLiteral("Meaning")});
  lines_->setRootIsDecorated(false);
  lines_->setUniformRowHeights(true);
  lines_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The words column gets no width below because it takes whatever the others leave.
  lines_->header()->setStretchLastSection(true);
  lines_->header()->setSectionResizeMode(QHeaderView::Interactive);
  // Widths are counted in characters of the fixed font, which AddRecord sets on the times and the
  // hex.
  const QFontMetrics metrics(fixed_);
  lines_->setColumnWidth(kFaultColumn, metrics.horizontalAdvance(QStringLiteral("!!")) + 8);
  lines_->setColumnWidth(kTimeColumn, metrics.horizontalAdvance(QStringLiteral("00000000.0")));
  lines_->setColumnWidth(kDirectionColumn, metrics.horizontalAdvance(QStringLiteral("out ")) + 8);
  lines_->setColumnWidth(kHexColumn, metrics.horizontalAdvance(QString(3 * 11, QLatin1Char('0'))));

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("trafficStatus"));

  auto* clear = new QPushButton(QStringLiteral("C&lear"), this);
  auto* copy = new QPushButton(QStringLiteral("&Copy"), this);
  auto* save = new QPushButton(QStringLiteral("&Save as Text..."), this);
  clear->setObjectName(QStringLiteral("trafficClear"));
  copy->setObjectName(QStringLiteral("trafficCopy"));
  save->setObjectName(QStringLiteral("trafficSave"));
  for (QPushButton* b : {clear, copy, save}) b->setAutoDefault(false);
  connect(clear, &QPushButton::clicked, this, [this] { Clear(); });
  connect(copy, &QPushButton::clicked, this, [this] { CopyLines(); });
  connect(save, &QPushButton::clicked, this, [this] { OnSave(); });
  // A shortcut's default context is the whole window, so the copy key works from the buttons too.
  auto* copyKey = new QShortcut(QKeySequence::Copy, lines_);
  connect(copyKey, &QShortcut::activated, this, [this] { CopyLines(); });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(status_, 1);
  buttons->addWidget(clear);
  buttons->addWidget(copy);
  buttons->addWidget(save);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lines_, 1);
  layout->addLayout(buttons);

  resize(metrics.horizontalAdvance(QString(110, QLatin1Char('0'))), 420);
  chooseSavePath_ = [this] {
    return ChooseTextFileToSave(this, QStringLiteral("Save Traffic as Text"),
                                QStringLiteral("pelmar-traffic.txt"));
  };
  Refresh();
}

void TrafficWindow::Refresh() {
  // Read before rows are added: they raise the maximum, and a view at its end would then seem
  // scrolled up. An empty list has 0 for both and follows.
  QScrollBar* bar = lines_->verticalScrollBar();
  // Newest lines are followed unless the operator has scrolled up to read.
  const bool follow = bar->value() >= bar->maximum();
  log_.VisitNewerThan(shown_, [this](const link::ExchangeRecord& record) { AddRecord(record); });
  const int excess = lines_->topLevelItemCount() - kMaxLines;
  // Each removal moves the next oldest row to index 0. Taking an item hands over its ownership,
  // hence the delete; a negative excess removes nothing.
  for (int i = 0; i < excess; ++i) delete lines_->takeTopLevelItem(0);
  if (follow) lines_->scrollToBottom();
  UpdateStatus();
}

void TrafficWindow::AddRecord(const link::ExchangeRecord& record) {
  for (const link::TrafficLine& line : link::TrafficLines(record)) {
    auto* item = new QTreeWidgetItem;
    item->setText(kTimeColumn, QString::fromStdString(line.time));
    item->setText(kDirectionColumn, QString::fromStdString(line.direction));
    item->setText(kHexColumn, QString::fromStdString(line.hex));
    item->setText(kWordsColumn, PanelTextToQString(line.words));
    item->setFont(kHexColumn, fixed_);
    item->setFont(kTimeColumn, fixed_);
    item->setTextAlignment(kTimeColumn, Qt::AlignRight | Qt::AlignVCenter);
    if (line.fault) {
      item->setText(kFaultColumn, QString::fromUtf8(link::kFaultMark));
      for (int c = 0; c < lines_->columnCount(); ++c)
        item->setForeground(c, QColor(0xB0, 0x00, 0x20));
    }
    // The tree owns the item from here on.
    lines_->addTopLevelItem(item);
  }
}

// Empties the log as well as the view. shown_ is read after the log is cleared, so that the next
// Refresh starts from the log's state then.
void TrafficWindow::Clear() {
  log_.Clear();
  lines_->clear();
  shown_ = log_.total();
  UpdateStatus();
}

void TrafficWindow::CopyLines() {
  QList<QTreeWidgetItem*> chosen = lines_->selectedItems();
  if (chosen.isEmpty()) {
    for (int i = 0; i < lines_->topLevelItemCount(); ++i) chosen << lines_->topLevelItem(i);
  } else {
    // Qt does not promise the selection in row order, so it is sorted from top to bottom.
    std::sort(chosen.begin(), chosen.end(), [this](QTreeWidgetItem* a, QTreeWidgetItem* b) {
      return lines_->indexOfTopLevelItem(a) < lines_->indexOfTopLevelItem(b);
    });
  }
  QStringList text;
  for (const QTreeWidgetItem* item : chosen) text << LineText(item);
  QApplication::clipboard()->setText(text.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

// Returns false only after the operator has dismissed the box that names the failure.
bool TrafficWindow::SaveAs(const QString& path) {
  const std::string file = QFile::encodeName(path).toStdString();
  const system::SaveResult saved = system::SaveTextFile(file, link::TrafficAsText(log_));
  if (saved.saved()) return true;
  QMessageBox::critical(this, QStringLiteral("Traffic"),
                        PanelTextToQString(system::SaveFailureText(file, saved)));
  return false;
}

// The result is dropped because SaveAs has already reported a failure.
void TrafficWindow::OnSave() {
  const QString path = chooseSavePath_();
  if (!path.isEmpty()) SaveAs(path);
}

QString TrafficWindow::statusText() const {
  return status_->text();
}

// Has to follow every change to the rows or the log made here, as statusText returns only what the
// label last received.
void TrafficWindow::UpdateStatus() {
  status_->setText(QString::fromStdString(link::TrafficStatusText(log_)));
}

}  // namespace pelmar::qt
