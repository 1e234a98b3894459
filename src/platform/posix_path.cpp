// The path rules of host_path.h. On this POSIX host the language form of a
// name is its host form: only "/" separates, nothing is rewritten. The drive
// letter rules (/X/ <-> X:) and backslash separators of the windows style are
// small branches beside them, selected by the style argument.
#include "platform/host_path.h"
#include <unistd.h>
#include <cctype>
#include <climits>
#include <vector>

namespace zorva {

namespace {

bool is_drive_segment(std::string_view t) {  // "/X/" at the start
  return t.size() >= 3 && t[0] == '/' && isalpha((unsigned char)t[1]) && t[2] == '/';
}

// "/X/rest" -> "X:/rest" (windows style only).
std::string drive_to_host(std::string_view t) {
  std::string out;
  out += t[1];
  out += ':';
  out.append(t.substr(2));
  return out;
}

// Splits at "/", drops empty and "." segments; ".." removes the segment
// before it. When `keep_leading_up` a ".." with nothing before it is kept
// (a relative name stays meaningful); otherwise it is dropped (the root has no
// parent). At most `max_segments` segments are kept.
std::vector<std::string_view> clean_segments(std::string_view text, bool keep_leading_up,
                                             size_t max_segments = SIZE_MAX) {
  std::vector<std::string_view> segs;
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = text.find('/', i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view seg = text.substr(i, j - i);
    i = j + 1;
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!segs.empty() && segs.back() != "..") segs.pop_back();
      else if (keep_leading_up && segs.size() < max_segments) segs.push_back(seg);
      continue;
    }
    if (segs.size() < max_segments) segs.push_back(seg);
  }
  return segs;
}

}  // namespace

bool is_path_separator(char c, PathStyle style) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

bool is_absolute_host_name(std::string_view name, PathStyle style) {
  if (name.empty()) return false;
  if (style == PathStyle::posix) return name[0] == '/';
  return name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':');
}

bool resolve_host_name(std::string& out, std::string_view base, std::string_view name, PathStyle style) {
  std::string host_base;
  if (style == PathStyle::windows && is_drive_segment(base)) host_base = drive_to_host(base);
  else host_base.assign(base);

  if (style == PathStyle::windows && is_drive_segment(name)) {
    out = drive_to_host(name);
  } else if (is_absolute_host_name(name, style)) {
    out.assign(name);
  } else if (name.empty() || name == "." || name == "./") {
    out = host_base;
  } else {
    out = host_base;
    out.append(name);
  }
  return out.size() < HOST_PATH_LIMIT;
}

bool names_directory(std::string_view name, PathStyle style) {
  if (!name.empty() && is_path_separator(name.back(), style)) return true;
  return name == "." || name == "..";
}

std::string language_form(std::string_view host_name, PathStyle style) {
  std::string text(host_name);
  if (style == PathStyle::windows) {
    for (char& c : text)
      if (c == '\\') c = '/';
    if (text.size() >= 2 && text[1] == ':' && isalpha((unsigned char)text[0])) {
      char drive = text[0];
      text = "/" + std::string(1, drive) + (text.size() > 2 && text[2] != '/' ? "/" : "") + text.substr(2);
    }
  }
  bool absolute = !text.empty() && text[0] == '/';
  bool trailing = text.size() > 1 && text.back() == '/';
  std::vector<std::string_view> segs = clean_segments(text, !absolute);
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < segs.size(); i++) {
    if (i) out += '/';
    out.append(segs[i]);
  }
  if (trailing && !segs.empty()) out += '/';
  if (out.empty()) out = ".";
  return out;
}

std::string local_file_text(std::string_view language_name, PathStyle style) {
  std::string out(language_name);
  if (style == PathStyle::windows)
    for (char& c : out)
      if (c == '/') c = '\\';
  return out;
}

std::string language_file_text(std::string_view local_name, PathStyle style) {
  std::string out(local_name);
  if (style == PathStyle::windows)
    for (char& c : out)
      if (c == '\\') c = '/';
  return out;
}

std::string clean_path_text(std::string_view name, std::string_view cwd, PathStyle style) {
  std::string prefix;
  std::string text;
  if (style == PathStyle::windows && is_drive_segment(name)) {
    prefix.assign(1, name[1]);
    prefix += ':';
    text.assign(name.substr(2));
  } else if (!name.empty() && name[0] == '/') {
    text.assign(name);
  } else {
    std::string dir = style == PathStyle::windows ? language_form(cwd, style) : std::string(cwd);
    if (style == PathStyle::windows && is_drive_segment(dir + "/")) {
      prefix.assign(1, dir[1]);
      prefix += ':';
      dir = dir.substr(2);
    }
    text = dir + "/";
    text.append(name);
  }
  std::vector<std::string_view> segs = clean_segments(text, false, 256);
  std::string out = prefix;
  for (std::string_view seg : segs) {
    out += '/';
    out.append(seg);
  }
  if (segs.empty()) out += '/';
  return out;
}

std::string current_directory() {
  char buf[HOST_PATH_LIMIT];
  if (!getcwd(buf, sizeof buf)) return std::string();
  return language_form(buf);
}

}  // namespace zorva
