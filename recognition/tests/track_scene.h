// Scripted scenes for the tracking tests: a JSON script (explicit per-frame annotations, and
// vehicles moving along way points) becomes per-frame annotations keyed by the frame's time
// stamp, the one value the library carries unchanged. A fake detector turns a frame's
// annotations into detection nodes and a fake plate reader answers the annotated text.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "product/J/lib/track_graphs.h"
#include "track/lib/track_core.h"

namespace track_testing {

// Limits of a scene script.
constexpr size_t kSceneMaxBytes = 1 << 20;
constexpr int kSceneMaxFrames = 2000;
constexpr int kSceneMaxObjectsPerFrame = 64;
constexpr int kSceneMaxVehicles = 32;
constexpr int kSceneMaxSide = 8192;       // frame and box coordinates
constexpr size_t kSceneMaxPlateChars = 16;

struct Annotation {
  qvas::RegistProp cls = qvas::unknow_prop;
  cv::Rect box;
  std::string text;         // plate text (plates only)
  int real = 1;             // 1 real plate, 0 fake
  int score = 95;           // character score of the reading
  int plate_type = 1;
  int color = 1;
  std::vector<cv::Point> chassis;
};

struct SceneFrame {
  uint64_t pts = 0;
  std::vector<Annotation> objects;
};

struct TrackScene {
  int width = 1920;
  int height = 1080;
  int mode_mask = 1;
  std::vector<SceneFrame> frames;  // in play order; frame i has index i + 1
};

// Parses a scene script. False with a reason for malformed JSON, wrong kinds or values outside
// the limits above.
bool ParseTrackScene(const std::string& text, TrackScene& scene, std::string& error);

// Code of a scene character ("0".."9", "A".."Z") in the plate character system, which it builds
// on first use as the plate reader does; -1 for any other character.
int CharCode(char c);

// The detector double: the nodes of the frame whose time stamp is pts (none for an unknown pts).
class FakeDetector {
 public:
  explicit FakeDetector(const TrackScene& scene);
  std::vector<std::shared_ptr<qvas::PBase>> Detect(uint64_t pts, int frame_number) const;

 private:
  std::map<uint64_t, const SceneFrame*> by_pts_;
};

// The plate reader double: fills a plate node's reading from its annotation.
std::shared_ptr<qvas::PlateCore> FakeReadPlate(const Annotation& a);

// Plays every frame through a new graph of the scene's mode mask (detector and plate reader
// doubles in front); on_frame runs after each frame with its index (from 1).
std::shared_ptr<qvas::PBaseGraph> PlayScene(const TrackScene& scene,
                                            const std::function<void(int, const qvas::PBaseGraph&)>& on_frame);

// The first- and second-stage state of a graph after a frame, as JSON.
Json::Value DumpGraph(const qvas::PBaseGraph& g);

}  // namespace track_testing
