#pragma once

#include <QString>
#include <QWidget>

namespace pelmar::qt {

// The Save As box over `owner` for a text file: `title` on the box,
// `defaultName` in the name field, starting in the operator's home folder
// rather than wherever the program was started from (an installed
// program's folder is no place for an operator's files). The path chosen;
// empty when cancelled.
QString ChooseTextFileToSave(QWidget* owner, const QString& title, const QString& defaultName);

}  // namespace pelmar::qt
