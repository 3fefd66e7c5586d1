/*
 * Converts paths between Windows and native spelling, joins and splits them, and matches file
 * names against wildcards. These functions work on the text alone and never look at the disk. Wide
 * paths become native by turning backslashes into slashes and encoding as UTF-8.
 */
#include <platform/path.h>

#include <cwctype>

#include <QString>

#include <platform/codepage.h>

namespace platform {

std::wstring NormalizeSeparators(std::wstring_view path) {
  std::wstring out(path);
  for (auto& c : out)
    if (c == L'\\') c = L'/';
  return out;
}

std::string NativePath(std::wstring_view path) { return Encode(CP_UTF8, NormalizeSeparators(path)); }

std::string NativePathFromAnsi(std::string_view path) { return NativePath(Decode(CP_ACP, path)); }

QString NativeQPath(std::wstring_view path) { return ToQString(NormalizeSeparators(path)); }

std::wstring WidePath(std::string_view nativePath) { return Decode(CP_UTF8, nativePath); }

std::wstring JoinPath(std::wstring_view base, std::wstring_view name) {
  // An empty base returns the name untouched, leading separator included. Otherwise those are
  // dropped, so "/a/" and "/b" give "/a/b".
  if (base.empty()) return std::wstring(name);
  std::wstring out(base);
  while (!name.empty() && (name.front() == L'/' || name.front() == L'\\')) name.remove_prefix(1);
  if (out.back() != L'/' && out.back() != L'\\') out += L'/';
  out += name;
  return out;
}

std::wstring ParentPath(std::wstring_view path) {
  std::wstring p = NormalizeSeparators(path);
  while (p.size() > 1 && p.back() == L'/') p.pop_back();
  size_t slash = p.rfind(L'/');
  // No separator means no parent: "a" gives an empty string, "/a" gives "/", and "/a/b/" gives
  // "/a".
  if (slash == std::wstring::npos) return std::wstring();
  if (slash == 0) return L"/";
  return p.substr(0, slash);
}

std::wstring FileNamePart(std::wstring_view path) {
  size_t slash = path.find_last_of(L"/\\");
  return std::wstring(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

namespace {
bool MatchFrom(std::wstring_view p, std::wstring_view n) {
  // Iterative glob with backtracking on the last '*'.
  size_t pi = 0, ni = 0, star = std::wstring_view::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() &&
        (p[pi] == L'?' || std::towlower(static_cast<wint_t>(p[pi])) == std::towlower(static_cast<wint_t>(n[ni])))) {
      ++pi, ++ni;
    } else if (pi < p.size() && p[pi] == L'*') {
      star = pi++;
      mark = ni;
    } else if (star != std::wstring_view::npos) {
      // Let the last '*' swallow one more character and retry from there. For "a*c" and "abcc",
      // 'b' fails against 'c', so the star takes it; the first 'c' then uses up the pattern too
      // early, so the star takes that as well and the last 'c' matches.
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == L'*') ++pi;
  return pi == p.size();
}
}  // namespace

bool MatchWildcard(std::wstring_view pattern, std::wstring_view name) {
  // "*.*" has to accept names without a dot too, which the plain match would refuse.
  if (pattern == L"*.*" || pattern == L"*") return true;
  // "name.*" also matches "name" without a dot, as on Windows.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == L".*" &&
      MatchFrom(pattern.substr(0, pattern.size() - 2), name))
    return true;
  return MatchFrom(pattern, name);
}

}  // namespace platform
