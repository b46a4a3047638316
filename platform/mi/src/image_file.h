// Still pictures for the simulated sensor: JPEG through TurboJPEG, PNG through libpng.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace mi_video {

// The picture in the file as 8-bit BGR, or an empty matrix when it is neither a JPEG nor a PNG
// that decodes.
cv::Mat ReadImageFile(const std::string& path);

}  // namespace mi_video
