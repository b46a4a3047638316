// Writes the seed inputs of the result-record fuzz targets from records packed by the code's own
// pack functions, plus a few edge cases. Run by hand after a change of the packed form:
//   make_record_seeds <this folder>/corpus
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "ivs_result_info.h"

namespace {

void SetText(char* dst, std::size_t width, const std::string& s) {
  std::memset(dst, 0, width);
  std::memcpy(dst, s.data(), std::min(s.size(), width - 1));
}

QV_RECT Rect(int l, int t, int r, int b) {
  QV_RECT q;
  q.left = l;
  q.top = t;
  q.right = r;
  q.bottom = b;
  return q;
}

SIvsResultInfo Sample(int k) {
  SIvsResultInfo r;
  TH_PlateResult& p = r.param.plateResult;
  SetText(p.license, sizeof(p.license), k == 0 ? "京A12345" : "粤B6789" + std::to_string(k));
  SetText(p.color, sizeof(p.color), "蓝色");
  p.nColor = 1 + k;
  p.nType = 19;
  p.nConfidence = 97;
  p.rcLocation = Rect(10 + k, 20, 110, -40);
  p.tvPTS.uTVSec = 1704135845u + k;
  p.uId = 77 + k;
  p.bdTime.assign(1704135845, 7000);
  p.carColor = 6;
  p.struCarLocation = Rect(-1, -2, 3000, 4000);
  SetText(r.param.imgPath, sizeof(r.param.imgPath), "/tmp/ivs/scene_" + std::to_string(k) + ".jpg");
  SetText(r.param.imgFragmentPath, sizeof(r.param.imgFragmentPath), "/tmp/ivs/plate.jpg");
  for (int i = 0; i < 2; ++i) {
    SPlateInfo pl;
    pl.license = i == 0 ? "京A12345" : "WQ-" + std::to_string(k);
    pl.image_path = "/tmp/ivs/plate_" + std::to_string(i) + ".jpg";
    pl.image_size = 1234 + i;
    pl.color = 2 + i;
    pl.type = 31 - i;
    pl.pos = Rect(1 + i, -2, 300, 400 + k);
    pl.plate_width = 120 + i;
    r.plates.push_back(pl);
  }
  r.car_prop.direction = 2;
  r.car_prop.color = 8;
  r.car_prop.pos = Rect(5, 6, 700, 800);
  r.car_prop.brand.brand = 254;
  r.car_prop.brand.model = 65534;
  r.clear_time = 30 + k;
  r.open_gateway_flg = 1;
  return r;
}

bool Write(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  for (const char* t : {"ivs_result_fuzz", "group_plate_fuzz", "plates_text_fuzz"}) {
    std::filesystem::create_directories(root + "/" + t);
  }
  bool ok = true;

  // Results.
  const std::string res = root + "/ivs_result_fuzz/";
  std::string full, empty, raw;
  Sample(0).pack(full);
  SIvsResultInfo().pack(empty);
  raw = full.substr(0, sizeof(IVS_RESULT_PARAM));
  ok &= Write(res + "full", full);
  ok &= Write(res + "empty", empty);
  ok &= Write(res + "null_plate", raw + "{\"plates\":[null,{}],\"car_prop\":{}}");
  ok &= Write(res + "no_car_prop", raw + "{\"plates\":[]}");
  ok &= Write(res + "unterminated_texts", std::string(sizeof(IVS_RESULT_PARAM), 'A') +
                                              "{\"plates\":[],\"car_prop\":{\"brand\":{\"model\":70000}}}");
  ok &= Write(res + "short", raw.substr(0, 551));

  // Group records and pairs.
  const std::string grp = root + "/group_plate_fuzz/";
  SGrupPlateInfo g;
  g.info = Sample(1);
  g.devicename = "东门入口";
  g.state = 2;
  std::string gp;
  g.pack(gp);
  ok &= Write(grp + "group", gp);
  SGroupPlateInforPair pair;
  pair.enter = g;
  pair.leave.info = Sample(2);
  pair.leave.devicename = "exit";
  pair.leave.state = 1;
  std::string pp;
  pair.pack(pp);
  ok &= Write(grp + "pair", pp);
  std::string ep;
  SGroupPlateInforPair().pack(ep);
  ok &= Write(grp + "pair_empty", ep);
  ok &= Write(grp + "length_past_end", U32(0xFFFFFFFFu) + empty);
  ok &= Write(grp + "pair_without_leave", U32(static_cast<uint32_t>(gp.size())) + gp);

  // Plates text.
  const std::string pl = root + "/plates_text_fuzz/";
  std::string plates;
  Sample(0).packplates(plates);
  ok &= Write(pl + "two_plates", plates);
  ok &= Write(pl + "empty", "[]");
  ok &= Write(pl + "null_and_partial", "[null,{\"license\":\"A1\",\"pos\":{\"left\":1.5,\"top\":-3}}]");
  ok &= Write(pl + "bad_pos", "[{\"pos\":[1,2,3,4]}]");
  ok &= Write(pl + "escaped_nul", "[{\"license\":\"A\\u0000B\"}] // trailing comment");
  return ok ? 0 : 1;
}
