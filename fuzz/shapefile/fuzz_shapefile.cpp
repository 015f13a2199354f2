// Shapefile and DBF readers over damaged files. The input carries the three files:
// two little-endian 16-bit lengths (the .shx and the .shp), then the .shx, the .shp, and the
// rest as the .dbf. The files go to a private temporary folder; every record is read, the
// analysis run, and the .dbf read once more as a stand-alone table. The same bytes also go
// through the BLOB kind detection and the EXIF reader.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quorvex/formats/formats.h"

namespace {

std::string &folderName() {
  static std::string dir;
  return dir;
}

void removeFolder() {
  const std::string &dir = folderName();
  for (const char *ext : {".shx", ".shp", ".dbf"}) std::remove((dir + "/in" + ext).c_str());
  rmdir(dir.c_str());
}

std::string folder() {
  std::string &dir = folderName();
  if (dir.empty()) {
    char tmpl[] = "/tmp/fuzz_shapefile_XXXXXX";
    const char *made = mkdtemp(tmpl);
    if (made == nullptr) std::abort();
    dir = made;
    std::atexit(removeFolder);
  }
  return dir;
}

void put(const std::string &path, const uint8_t *data, size_t n) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (n > 0) std::fwrite(data, 1, n, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  veskExifTagsFree(veskGetExifTags(data, static_cast<int>(size)));
  (void)veskGuessBlobType(data, static_cast<int>(size));
  if (size < 4) return 0;
  size_t shx = data[0] | (data[1] << 8), shp = data[2] | (data[3] << 8);
  size_t rest = size - 4;
  if (shx > rest) shx = rest;
  if (shp > rest - shx) shp = rest - shx;
  const uint8_t *p = data + 4;
  const std::string base = folder() + "/in";
  put(base + ".shx", p, shx);
  put(base + ".shp", p + shx, shp);
  put(base + ".dbf", p + shx + shp, rest - shx - shp);

  veskShapefile *s = veskAllocShapefile();
  veskOpenShpRead(s, base.c_str(), "CP1252", "UTF-8");
  if (s->Valid) {
    veskShpAnalyze(s);
    for (int n = 0; n < 4096 && veskReadShpEntity(s, n, 4326); n++) {
    }
  }
  veskFreeShapefile(s);

  veskDbf *d = veskAllocDbf();
  veskOpenDbfRead(d, (base + ".dbf").c_str(), "UTF-8", "UTF-8");
  if (d->Valid) {
    int deleted = 0;
    for (int n = 0; n < 4096 && veskReadDbfEntity(d, n, &deleted); n++) {
    }
  }
  veskFreeDbf(d);
  return 0;
}
