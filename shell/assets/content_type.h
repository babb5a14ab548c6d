// Content types of the app scheme's answers.
#ifndef KELVRA_SHELL_ASSETS_CONTENT_TYPE_H_
#define KELVRA_SHELL_ASSETS_CONTENT_TYPE_H_

#include <optional>
#include <string_view>

namespace kelvra::assets {

// The type of a file recognised from its leading bytes: images, archives, fonts, audio,
// video, documents, and HTML, XML and shell-script text. nullopt for anything else (plain
// text formats such as JavaScript, CSS, JSON or SVG are never guessed).
std::optional<std::string_view> SniffContentType(std::string_view body);

// The type for the text after the last "." of `path` (the whole path when it has none);
// "text/html" for every extension the table does not name.
std::string_view ContentTypeByExtension(std::string_view path);

// The answer's type: by extension for ".svg" paths, else by leading bytes unless those say
// nothing (or plain text), else by extension. `path` is the path that was asked for, which
// may differ from the file finally served.
std::string_view ContentTypeFor(std::string_view path, std::string_view body);

}  // namespace kelvra::assets

#endif  // KELVRA_SHELL_ASSETS_CONTENT_TYPE_H_
