/*
 * Asks for a file in a blocking dialog, so the callback runs before PickImage returns.
 */
#include "app/qt_gallery.h"

#include <QFileDialog>
#include <QStandardPaths>

namespace app {

void QtGallery::PickImage(const std::string& title, const std::string& mime_filter,
                          std::function<void(const platform::gallery::PickResult&)> done) {
  // Only this exact filter narrows the list; others show every file.
  QString filter = mime_filter == "image/*" ? QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.bmp *.gif)")
                                            : QString();
  QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  QString path = QFileDialog::getOpenFileName(nullptr, QString::fromStdString(title), folder, filter);
  platform::gallery::PickResult result;
  if (!path.isEmpty()) result.path = path.toStdString();
  // Also called after a cancel, with the path left unset.
  if (done) done(result);
}

}  // namespace app
