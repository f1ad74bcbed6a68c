#include "app/qt_url_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace app {

void QtUrlOpener::OpenURL(const std::string& url) {
  // Tolerant mode: the support link carries '#', spaces and backquotes as the screens build it.
  QUrl address(QString::fromStdString(url), QUrl::TolerantMode);
  if (!address.isValid() || !QDesktopServices::openUrl(address)) {
    if (on_failure) on_failure(url);
  }
}

}  // namespace app
