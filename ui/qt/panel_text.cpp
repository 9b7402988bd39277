/*
 * Converts between the panel's byte strings and QString.
 */
#include "ui/qt/panel_text.h"

#include "model/text_encoding.h"

namespace pelmar::qt {

QString PanelTextToQString(std::string_view text) {
  const auto size = static_cast<qsizetype>(text.size());
  // Unless the scan covers the text to its end, all of it is read as Latin-1, never a mix.
  if (model::ScanUtf8(text).wholeBytes == text.size()) return QString::fromUtf8(text.data(), size);
  return QString::fromLatin1(text.data(), size);
}

std::string QStringToPanelText(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace pelmar::qt
