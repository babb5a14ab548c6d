// Text placed into HTML that the backend writes (mails, pages).
#ifndef KELVRA_COMMON_HTML_H_
#define KELVRA_COMMON_HTML_H_

#include <string>
#include <string_view>

namespace kelvra {

// `text` with &, <, >, " and ' written as character references.
std::string EscapeHtml(std::string_view text);

}  // namespace kelvra

#endif  // KELVRA_COMMON_HTML_H_
