#include "tests/support/qt/qt_app.h"

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "tests/support/process.h"

namespace testsupport {

void EnsureOffscreenQtApp() {
  // Never destroyed: a QApplication torn down by exit handlers outlives the Qt state it needs.
  static QApplication* app = nullptr;
  static std::unique_ptr<TempDir> runtime;
  if (app) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  runtime = std::make_unique<TempDir>("mafia-qt-runtime");
  std::filesystem::permissions(runtime->path(), std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime->path().c_str(), 1);
  static int argc = 1;
  static char name[] = "mafia_qt_tests";
  static char* argv[] = {name, nullptr};
  app = std::make_unique<QApplication>(argc, argv).release();
  QApplication::setLayoutDirection(Qt::RightToLeft);
}

}  // namespace testsupport
