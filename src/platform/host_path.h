// File names between the language and the host. The language writes paths
// with forward slashes; on a POSIX host that form IS the host form, so the
// rules below are identities there. The rules of a host with drive letters and
// backslashes (a drive X written as a leading /X/ segment in the language,
// "X:" on the host) are kept beside them under PathStyle::windows, so that a
// port to such a host changes one constant. Every function takes the style
// explicitly (defaulting to the host's) so both rule sets stay testable.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace zorva {

enum class PathStyle : unsigned char { posix, windows };

#if defined(_WIN32)
constexpr PathStyle host_path_style = PathStyle::windows;
#else
constexpr PathStyle host_path_style = PathStyle::posix;
#endif

// Longest host name handed to the operating system (bytes, terminator included).
constexpr size_t HOST_PATH_LIMIT = 4096;

// A path separator of the style.
bool is_path_separator(char c, PathStyle style = host_path_style);

// The host name for a language name taken against `base` (the script's
// directory, "./" when none). Absolute names are used as they are; an empty
// name, "." or "./" gives the base; anything else is the base followed by the
// name. False when the result would not fit HOST_PATH_LIMIT.
bool resolve_host_name(std::string& out, std::string_view base, std::string_view name,
                       PathStyle style = host_path_style);

// True when a host name needs no current directory in front of it.
bool is_absolute_host_name(std::string_view name, PathStyle style = host_path_style);

// A name that asks for a directory listing: it ends in a separator or is "."
// or "..".
bool names_directory(std::string_view name, PathStyle style = host_path_style);

// The language form of a host name, with "." segments dropped and each ".."
// removing the segment before it (kept when there is none before it in a
// relative name); an empty result is ".". The windows style also turns
// backslashes into slashes and a leading "X:" into "/X".
std::string language_form(std::string_view host_name, PathStyle style = host_path_style);

// to-local-file and to-zorva-file: the windows style swaps slashes and
// backslashes; the posix style keeps the text as it is (a backslash is an
// ordinary character of a POSIX file name).
std::string local_file_text(std::string_view language_name, PathStyle style = host_path_style);
std::string language_file_text(std::string_view local_name, PathStyle style = host_path_style);

// clean-path: an absolute, segment-cleaned name (at most 256 segments) with no
// trailing slash; a relative name is taken against `cwd`. The windows style
// keeps a leading /X/ drive as the prefix "X:".
std::string clean_path_text(std::string_view name, std::string_view cwd, PathStyle style = host_path_style);

// The process's current directory in the language form ("" when unknown).
std::string current_directory();

}  // namespace zorva
