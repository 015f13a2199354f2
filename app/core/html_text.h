// Text of outside origin (a server's titles, abstracts and addresses) put into the viewer's
// HTML pages: always as text, never as markup.
#ifndef ORVANTA_APP_CORE_HTML_TEXT_H
#define ORVANTA_APP_CORE_HTML_TEXT_H

#include <string>
#include <string_view>

namespace orvanta {

// `text` as HTML text (UTF-8 kept): the five characters markup is made of become entities, so a
// tag in it is shown as written.
std::string HtmlText(std::string_view text);

// The same with each line break shown as one ("<br>").
std::string HtmlLines(std::string_view text);

// A whole page showing `text` (null: an empty page) with its line breaks.
std::string TextPage(const char *text);

// A whole page of `text` as markup (null: an empty page), each "\n" made "<br>" and nothing else
// changed: a server's title or abstract as its own page. Only for a window that opens nothing
// (the viewer's SafeHtmlWindow), since the markup may name any file, image or page.
std::string MarkupPage(const char *text);

}  // namespace orvanta

#endif
