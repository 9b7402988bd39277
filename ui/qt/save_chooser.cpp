/*
 * Asks for a save path in Qt's file dialog, with the suggested name joined to the home folder's
 * absolute path.
 */
#include "ui/qt/save_chooser.h"

#include <QDir>
#include <QFileDialog>

namespace pelmar::qt {

QString ChooseTextFileToSave(QWidget* owner, const QString& title, const QString& defaultName) {
  return QFileDialog::getSaveFileName(owner, title, QDir::home().absoluteFilePath(defaultName),
                                      QStringLiteral("Text Files (*.txt);;All Files (*)"));
}

}  // namespace pelmar::qt
