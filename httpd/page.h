// The web page: HTML, its style sheet and its script, served from the
// program itself. The script builds every shown text as a text node, so
// nothing a record holds is ever read as markup.
#pragma once

namespace tev::httpd {

extern const char page_html[];
extern const char page_css[];
extern const char page_js[];

}  // namespace tev::httpd
