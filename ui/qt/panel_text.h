#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace pelmar::qt {

// The panel's texts are 8-bit bytes. Those of the command file come as UTF-8,
// the panel having read them in the file's encoding; a path or a message
// carries bytes of no declared encoding. A text shows as UTF-8 when it is
// UTF-8; any other shows byte for byte as Latin-1, so that no byte becomes a
// replacement character.
QString PanelTextToQString(std::string_view text);

// The bytes of a text the operator typed: UTF-8, the desktop's own encoding
// of text and file names.
std::string QStringToPanelText(const QString& text);

}  // namespace pelmar::qt
