// The yardstick for start-up figures: an empty Qt dialog of the panel's size
// (576 x 327 dialog units of the same font), started and ended the same way.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <cstring>

#include "ui/qt/dialog_units.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QDialog dialog;
  dialog.setFont(pelmar::qt::DialogFont());
  const pelmar::qt::DialogUnits units(dialog.font());
  dialog.setFixedSize(units.ToPixelsX(576), units.ToPixelsY(327));
  dialog.setWindowTitle(QStringLiteral("Bare"));
  if (argc > 1 && std::strcmp(argv[1], "--exit-when-shown") == 0) {
    QTimer::singleShot(0, &dialog, &QDialog::accept);
  }
  dialog.exec();
  return 0;
}
