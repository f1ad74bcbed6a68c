// The pictures the server serves (preset avatars, role and ability icons, game icons, the banner),
// drawn here at start so no artwork has to ship. Written into the static folder when missing.
#pragma once

#include <string>

namespace server {

void EnsurePictures(const std::string& static_dir);

}  // namespace server
