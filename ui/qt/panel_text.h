#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace pelmar::app {

// The panel's texts are 8-bit bytes of no declared encoding: a command file
// may be saved in UTF-8 or in a Windows code page, and the loader cuts names
// and labels to 15 bytes wherever that falls. A text shows as UTF-8 when it
// is UTF-8, less a last character that the 15-byte cut split; any other text
// shows byte for byte as Latin-1, so that no byte becomes a replacement
// character.
QString PanelTextToQString(std::string_view text);

// The bytes of a text the operator typed: UTF-8, the desktop's own encoding
// of text and file names.
std::string QStringToPanelText(const QString& text);

}  // namespace pelmar::app
