// One offscreen QApplication per test process, right to left, with its own runtime folder.
#pragma once

namespace testsupport {

void EnsureOffscreenQtApp();

}  // namespace testsupport
