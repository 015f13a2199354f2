// Reading ".tfw" / ".jgw" world files: six numbers, one a line; the corner comes back, not
// the centre of the upper-left pixel that the file holds.
#include <charconv>
#include <cstdio>
#include <string>

#include "halvane/tiff/tiff.h"

namespace {

constexpr size_t kMaxLine = 1023;

// Accepts digits with at most one point (a comma counts as the point) and one leading sign,
// blanks around; rewrites the text into what from_chars reads.
bool check_number(std::string &line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
  size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  std::string out;
  int digits = 0, points = 0;
  bool sign_allowed = true;
  for (size_t i = start; i < line.size(); ++i) {
    char c = line[i];
    if (c >= '0' && c <= '9') {
      ++digits;
      sign_allowed = false;
    } else if (c == '.' || c == ',') {
      c = '.';
      ++points;
      sign_allowed = false;
    } else if ((c == '+' || c == '-') && sign_allowed) {
      sign_allowed = false;
      if (c == '+') continue;
    } else {
      return false;
    }
    out += c;
  }
  if (digits == 0 || points > 1) return false;
  line = out;
  return true;
}

bool to_double(const std::string &text, double *value) {
  auto res = std::from_chars(text.data(), text.data() + text.size(), *value);
  return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

}  // namespace

extern "C" int hv2_parse_worldfile(FILE *stream, double *upper_left_x, double *upper_left_y, double *horz_res,
                                   double *vert_res) {
  if (!stream || !upper_left_x || !upper_left_y || !horz_res || !vert_res) return 0;
  double values[6] = {};
  bool found[6] = {};
  std::string line;
  bool overlong = false;
  int index = 0;
  auto finish_line = [&]() {
    if (index <= 5 && index != 1 && index != 2 && !overlong && check_number(line)) {
      double v = 0;
      if (to_double(line, &v)) {
        values[index] = v;
        found[index] = true;
      }
    }
    ++index;
    line.clear();
    overlong = false;
  };
  int c;
  bool pending = false;
  while ((c = std::fgetc(stream)) != EOF) {
    if (c == '\n') {
      finish_line();
      pending = false;
      continue;
    }
    pending = true;
    if (line.size() < kMaxLine)
      line += static_cast<char>(c);
    else
      overlong = true;
  }
  if (pending) finish_line();
  if (!(found[0] && found[3] && found[4] && found[5])) return 0;
  // Lines 5 and 6 place the centre of the upper-left pixel: the corner lies half a pixel
  // further west and north.
  *horz_res = values[0];
  *vert_res = -values[3];
  *upper_left_x = values[4] - values[0] / 2.0;
  *upper_left_y = values[5] + *vert_res / 2.0;
  return 1;
}
