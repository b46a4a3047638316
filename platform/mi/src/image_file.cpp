#include "image_file.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace mi_video {
namespace {

// Larger files are not pictures a test or a demo would feed the sensor.
constexpr std::streamoff kMaxImageFileBytes = 64 << 20;
constexpr int kMaxImageSide = 8192;

cv::Mat DecodeJpeg(const std::vector<unsigned char>& bytes) {
  tjhandle tj = tjInitDecompress();
  if (!tj) return {};
  int w = 0, h = 0, sub = 0, space = 0;
  cv::Mat out;
  if (tjDecompressHeader3(tj, bytes.data(), bytes.size(), &w, &h, &sub, &space) == 0 && w > 0 &&
      h > 0 && w <= kMaxImageSide && h <= kMaxImageSide) {
    cv::Mat bgr(h, w, CV_8UC3);
    if (tjDecompress2(tj, bytes.data(), bytes.size(), bgr.data, w, static_cast<int>(bgr.step), h,
                      TJPF_BGR, 0) == 0)
      out = bgr;
  }
  tjDestroy(tj);
  return out;
}

cv::Mat DecodePng(const std::vector<unsigned char>& bytes) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return {};
  if (img.width == 0 || img.height == 0 || img.width > kMaxImageSide || img.height > kMaxImageSide) {
    png_image_free(&img);
    return {};
  }
  img.format = PNG_FORMAT_BGR;
  cv::Mat bgr(static_cast<int>(img.height), static_cast<int>(img.width), CV_8UC3);
  if (!png_image_finish_read(&img, nullptr, bgr.data, static_cast<png_int_32>(bgr.step), nullptr)) {
    png_image_free(&img);
    return {};
  }
  return bgr;
}

}  // namespace

cv::Mat ReadImageFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::streamoff size = in.tellg();
  if (size <= 8 || size > kMaxImageFileBytes) return {};
  in.seekg(0);
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
  if (bytes[0] == 0xFF && bytes[1] == 0xD8) return DecodeJpeg(bytes);
  if (png_sig_cmp(bytes.data(), 0, 8) == 0) return DecodePng(bytes);
  return {};
}

}  // namespace mi_video
