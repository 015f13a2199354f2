/*
 * Turns plain text into HTML piece by piece: HtmlText escapes single characters, HtmlLines runs it
 * on each line and joins the results, and TextPage wraps that in a page, while MarkupPage copies
 * its input and converts only newlines.
 */
#include "app/core/html_text.h"

namespace orvanta {

std::string HtmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string HtmlLines(std::string_view text) {
  std::string out;
  for (std::string_view rest = text;;) {
    const std::size_t end = rest.find('\n');
    out += HtmlText(rest.substr(0, end));
    // The last piece has no newline after it; "a\n" gives "a<br>", and empty input passes once and
    // gives "".
    if (end == std::string_view::npos) break;
    out += "<br>";
    rest.remove_prefix(end + 1);
  }
  return out;
}

std::string TextPage(const char *text) {
  return "<html><body>" + HtmlLines(text != nullptr ? text : "") + "</body></html>";
}

std::string MarkupPage(const char *text) {
  std::string page = "<html><body>";
  for (const char *c = text != nullptr ? text : ""; *c != '\0'; ++c) {
    if (*c == '\n')
      page += "<br>";
    else
      page += *c;
  }
  return page + "</body></html>";
}

}  // namespace orvanta
