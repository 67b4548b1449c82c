// How a file-system path travels through the page as text, and back.
//
// A path that is valid UTF-8 is its own text. Any other path (a name written in another
// encoding) cannot be a JSON string as it is, and a copy with U+FFFD in place of its bad
// bytes would name a file that is not there. Such a path travels as a NUL followed by two
// lower-case hexadecimal digits for each of its bytes: no path holds a NUL, so the text can
// never be another file's, and it comes back to the application as the same bytes. The
// page only hands these texts back (to `queue`); it shows what the application says about
// them.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// The text under which the page knows the path `bytes`.
std::string page_text_of_path(std::string_view bytes);

// The path a text from the page stands for: the bytes a NUL-and-hexadecimal text was made
// from, and any other text unchanged (so a text holding a NUL that was not made here stays
// as it is, and the input expansion refuses it).
std::string path_of_page_text(std::string_view text);

}  // namespace corvane
