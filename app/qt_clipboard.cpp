/*
 * Converts between std::string and Qt's clipboard text; with no clipboard object, a write is
 * dropped and a read gives an empty string.
 */
#include "app/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace app {

void QtClipboard::SetText(const std::string& text) {
  if (QClipboard* board = QGuiApplication::clipboard()) board->setText(QString::fromStdString(text));
}

std::string QtClipboard::GetText() const {
  QClipboard* board = QGuiApplication::clipboard();
  return board ? board->text().toStdString() : std::string();
}

}  // namespace app
