// Plays a scripted scene through the track graph and prints, for every frame, the first-stage
// trajectories and the tracked objects as JSON on standard output.
// Usage: platesense_track_dump scene.json
#include <unistd.h>

#include <json/writer.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "track_scene.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s scene.json\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  track_testing::TrackScene scene;
  std::string error;
  if (!track_testing::ParseTrackScene(text.str(), scene, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  // The graph prints its own trace on standard output: send that to standard error.
  std::fflush(stdout);
  const int json_fd = dup(1);
  dup2(2, 1);
  Json::Value frames(Json::arrayValue);
  auto graph = track_testing::PlayScene(scene, [&](int i, const qvas::PBaseGraph& g) {
    Json::Value f = track_testing::DumpGraph(g);
    f["pts"] = Json::UInt64(scene.frames[static_cast<size_t>(i - 1)].pts);
    frames.append(f);
  });
  std::fflush(stdout);
  dup2(json_fd, 1);
  close(json_fd);
  Json::Value out(Json::objectValue);
  out["graph"] = graph->name;
  out["frames"] = frames;
  Json::StreamWriterBuilder w;
  w["indentation"] = " ";
  std::cout << Json::writeString(w, out) << std::endl;
  return 0;
}
