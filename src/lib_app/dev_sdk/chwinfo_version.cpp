// Version texts that the firmware image leaves in small files.
#include <cstdio>
#include <cstring>

#include "chwinfo.h"
#include "qves/log.h"

#define VER_LOG(level, func, ...) \
  __sys_log("MOD_BUS", (level), "chwinfo_version", (func), __LINE__, __VA_ARGS__)

namespace {

// First line of the file without its line end; false when the file cannot be opened.
bool ReadFirstLine(const char* path, std::string& line)
{
  FILE* f = fopen(path, "r");
  if (f == nullptr) {
    return false;
  }
  char buf[256];
  line.clear();
  if (fgets(buf, sizeof buf, f) != nullptr) {
    line = buf;
  }
  fclose(f);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.pop_back();
  }
  return true;
}

}  // namespace

std::string ChwInfo::VersionOfLine(const std::string& line)
{
  size_t pos = line.find('_');
  if (pos != std::string::npos && pos + 1 < line.size()) {
    return line.substr(pos + 1);
  }
  return line;
}

std::string ChwInfo::ReadVersion(const char* path, std::string& cache)
{
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!cache.empty()) {
    return cache;
  }
  std::string line;
  if (!ReadFirstLine(path, line)) {
    return std::string();
  }
  size_t pos = line.find('_');
  VER_LOG(6, "GetVer", "ver %s, pos %d.\n", line.c_str(), pos == std::string::npos ? -1 : int(pos));
  std::string ver = VersionOfLine(line);
  if (ver.size() != line.size()) {
    VER_LOG(6, "GetVer", "ver %s.step0\n", ver.c_str());
  }
  if (!ver.empty()) {
    VER_LOG(6, "GetVer", "ver %s.step1\n", ver.c_str());
  } else {
    VER_LOG(6, "GetVer", "ver %s.step2\n", ver.c_str());
  }
  cache = ver;
  return ver;
}

std::string ChwInfo::GetAlgVer()
{
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!alg_ver_.empty()) {
    VER_LOG(6, "GetAlgVer", "GetAlgVer ver %s.", alg_ver_.c_str());
    return alg_ver_;
  }
  std::string ver = ReadVersion("/tmp/alg_ver", alg_ver_);
  VER_LOG(6, "GetAlgVer", "GetAlgVer ver %s.step0", ver.c_str());
  return ver;
}

std::string ChwInfo::GetIspVer()
{
  return ReadVersion("/tmp/isp_ver", isp_ver_);
}

std::string ChwInfo::GetDrvVer()
{
  return ReadVersion("/tmp/drv_ver", drv_ver_);
}

std::string ChwInfo::GetAppVer()
{
  return ReadVersion("/tmp/app/app_ver", app_ver_);
}

std::string ChwInfo::GetModVer()
{
  return ReadVersion("/tmp/app/exec/model_ver", mod_ver_);
}
