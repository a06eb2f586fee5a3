// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/package/PartUri.h"

#include <vector>

#include "engine/platform/package/PackageError.h"

namespace pexolt::package {
namespace {

// Checks part names, brings them to the form they compare by, and resolves references against a
// base name. Parse and TryParse both rest on Normalize and keep the original spelling beside its
// result. A reference passes through Resolve, which refuses schemes and hosts, cuts off fragment
// and query, merges the path with the base's folder, removes dot segments and hands the text to
// Parse, so a resolved name meets the same rules as a parsed one. The functions share no state.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsWellFormedUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) { ++i; continue; }
    size_t length;
    // Bounds for the second byte only, narrowed where a lead byte would admit a bad code point: E0
    // 80 would start an overlong form, ED A0 is the surrogate U+D800, and F4 90 is U+110000.
    unsigned char low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) length = 2;
    else if (b0 == 0xE0) length = 3, low = 0xA0;
    else if (b0 == 0xED) length = 3, high = 0x9F;
    else if (b0 >= 0xE1 && b0 <= 0xEF) length = 3;
    else if (b0 == 0xF0) length = 4, low = 0x90;
    else if (b0 == 0xF4) length = 4, high = 0x8F;
    else if (b0 >= 0xF1 && b0 <= 0xF3) length = 4;
    else return false;
    // Has to come before the reads below, which index up to i + length - 1.
    if (i + length > s.size()) return false;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b1 < low || b1 > high) return false;
    for (size_t k = 2; k < length; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if (b < 0x80 || b > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

[[noreturn]] void BadName(std::string_view text, const char* why) {
  throw PackageError(PackageErrorKind::BadPartName,
                     "\"" + std::string(text) + "\" is not a part name: " + why);
}

// The normalized form of text, or nullopt with *why saying what is wrong.
std::optional<std::string> Normalize(std::string_view text, const char** why) {
  // The comma expression sets *why first and then returns nullopt; the refusals below do the same.
  if (text.empty() || text[0] != '/') return *why = "it does not start with '/'", std::nullopt;
  if (text.size() == 1) return *why = "it names the root, not a part", std::nullopt;
  if (text.back() == '/') return *why = "it ends with '/'", std::nullopt;

  std::string decoded;
  decoded.reserve(text.size());
  size_t segment_start = 0;  // index in decoded just past the last '/'
  // Looks at decoded text, so "/a/%2E%2E/b" is refused just like "/a/../b".
  auto check_segment = [&]() -> const char* {
    const std::string_view segment = std::string_view(decoded).substr(segment_start);
    if (segment.empty()) return "it has an empty segment";
    if (segment == "." || segment == "..") return "it has a \".\" or \"..\" segment";
    return nullptr;
  };

  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    if (c == '/') {
      // No segment precedes the leading '/'. At a later one the segment just ended is checked, so
      // "/a//b" fails at its second consecutive slash.
      if (i > 0) {
        if (const char* bad = check_segment()) return *why = bad, std::nullopt;
      }
      decoded.push_back('/');
      segment_start = decoded.size();
      continue;
    }
    if (u < 0x20 || u == 0x7F) return *why = "it holds a control character", std::nullopt;
    if (c == '\\' || c == '?' || c == '#') return *why = "it holds '\\', '?' or '#'", std::nullopt;
    if (c == '%') {
      // Both digits must lie inside text: "/a%4" has size 4 and '%' at 2, and 2 + 2 >= 4 refuses
      // it.
      if (i + 2 >= text.size()) return *why = "it has a truncated escape", std::nullopt;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return *why = "it has an invalid escape", std::nullopt;
      const char byte = static_cast<char>(high * 16 + low);
      // Once decoded, an escaped '/' could not be told from a separator, and two differently
      // structured names would compare equal.
      if (byte == '/' || byte == '\\') return *why = "it escapes '/' or '\\'", std::nullopt;
      if (static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F) {
        return *why = "it escapes a control character", std::nullopt;
      }
      // Decoded once and not looked at again: "%2541" becomes "%41", and "%3F" becomes a '?' that
      // Parse would refuse. The normalized text is therefore a comparison key, not a name to parse
      // again.
      decoded.push_back(byte);
      i += 2;
      continue;
    }
    decoded.push_back(c);
  }
  // No '/' follows the last segment, so the loop has not checked it.
  if (const char* bad = check_segment()) return *why = bad, std::nullopt;
  // Checked on the whole decoded text because one character may span several escapes, as in
  // "%C3%A9".
  if (!IsWellFormedUtf8(decoded)) return *why = "it is not well-formed UTF-8 once decoded", std::nullopt;
  for (char& ch : decoded) ch = AsciiLower(ch);
  return decoded;
}

// RFC 3986 section 5.2.4, except that climbing above the root is an error
// rather than being clamped to it. input is an absolute path.
std::string RemoveDotSegments(std::string_view input, std::string_view reference) {
  std::vector<std::string_view> segments;
  size_t pos = 1;  // past the leading '/'
  bool ends_in_folder = false;
  // With <= a path ending in '/' gets one more pass that pushes an empty segment, so "/a/" stays
  // "/a/" and Parse refuses it; with < it would pass as "/a".
  while (pos <= input.size()) {
    size_t end = input.find('/', pos);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view segment = input.substr(pos, end - pos);
    const bool last = end == input.size();
    if (segment == ".") {
      ends_in_folder = last;
    } else if (segment == "..") {
      if (segments.empty()) {
        throw PackageError(PackageErrorKind::PartOutsidePackage,
                           "reference \"" + std::string(reference) + "\" climbs above the package root");
      }
      // For "/a/b/../c" this drops "b", leaving "/a/c".
      segments.pop_back();
      ends_in_folder = last;
    } else {
      // Empty segments are kept so that Normalize can refuse them.
      segments.push_back(segment);
      ends_in_folder = false;
    }
    pos = end + 1;
  }
  std::string out;
  for (const auto& segment : segments) {
    out.push_back('/');
    out.append(segment);
  }
  // A final "." or ".." names a folder: "/a/b/.." gives "/a/", which Parse then refuses.
  if (ends_in_folder || out.empty()) out.push_back('/');
  return out;
}

// Splits reference into path and fragment, dropping any query.
void SplitReference(std::string_view reference, std::string_view* path,
                    std::optional<std::string>* fragment) {
  // The fragment is cut first because a '?' after '#' belongs to it: "a#b?c" has path "a" and
  // fragment "b?c". A bare trailing '#' gives an empty fragment, not nullopt.
  const size_t hash = reference.find('#');
  if (hash != std::string_view::npos) {
    *fragment = std::string(reference.substr(hash + 1));
    reference = reference.substr(0, hash);
  }
  const size_t query = reference.find('?');
  if (query != std::string_view::npos) reference = reference.substr(0, query);
  *path = reference;
}

ResolvedReference Resolve(std::string_view base_path, std::string_view reference) {
  if (HasUriScheme(reference)) {
    throw PackageError(PackageErrorKind::PartOutsidePackage,
                       "reference \"" + std::string(reference) + "\" is an absolute URI, not a part of the package");
  }
  // Without this check the text would count as an absolute path and fail as BadPartName instead of
  // PartOutsidePackage.
  if (reference.substr(0, 2) == "//") {
    throw PackageError(PackageErrorKind::PartOutsidePackage,
                       "reference \"" + std::string(reference) + "\" names another host, not a part of the package");
  }
  std::string_view path;
  std::optional<std::string> fragment;
  SplitReference(reference, &path, &fragment);

  std::string merged;
  if (path.empty()) {
    merged = std::string(base_path);
  } else if (path[0] == '/') {
    merged = std::string(path);
  } else {
    // Keeps the base up to and including its last '/': "/Docs/1/a.xml" with "Pages/2.xml" gives
    // "/Docs/1/Pages/2.xml".
    merged = std::string(base_path.substr(0, base_path.rfind('/') + 1));
    merged.append(path);
  }
  return ResolvedReference{PartUri::Parse(RemoveDotSegments(merged, reference)), std::move(fragment)};
}

}  // namespace

PartUri PartUri::Parse(std::string_view text) {
  const char* why = "";
  std::optional<std::string> normalized = Normalize(text, &why);
  if (!normalized) BadName(text, why);
  return PartUri(std::string(text), std::move(*normalized));
}

std::optional<PartUri> PartUri::TryParse(std::string_view text) {
  const char* why = "";
  std::optional<std::string> normalized = Normalize(text, &why);
  if (!normalized) return std::nullopt;
  return PartUri(std::string(text), std::move(*normalized));
}

// The view points into normalized_ and must not outlive this PartUri. A dot in a folder name does
// not count: "/a.b/c" has no extension, while "/_rels/.rels" has "rels".
std::string_view PartUri::Extension() const {
  const std::string_view name(normalized_);
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot < slash) return {};
  return name.substr(dot + 1);
}

bool HasUriScheme(std::string_view reference) {
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
  auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (reference.empty() || !is_alpha(reference[0])) return false;
  for (size_t i = 1; i < reference.size(); ++i) {
    const char c = reference[i];
    if (c == ':') return true;
    // A '/' before the colon ends the search, so "a/b:c" is a relative path.
    if (!(is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
  }
  return false;
}

ResolvedReference ResolvePartReference(const PartUri& base, std::string_view reference) {
  return Resolve(base.str(), reference);
}

PartUri ResolvePartUri(const PartUri& base, std::string_view reference) {
  return Resolve(base.str(), reference).part;
}

PartUri ResolvePartUriFromRoot(std::string_view reference) {
  // Passes "/" as plain text, since Parse refuses the root as a part name. An empty reference
  // therefore throws BadPartName here.
  return Resolve("/", reference).part;
}

PartUri RelationshipsPartFor(const PartUri& part) {
  const std::string& name = part.str();
  const size_t slash = name.rfind('/');
  return PartUri::Parse(name.substr(0, slash + 1) + "_rels/" + name.substr(slash + 1) + ".rels");
}

PartUri PackageRelationshipsPart() { return PartUri::Parse("/_rels/.rels"); }

bool IsRelationshipsPart(const PartUri& part) {
  const std::string& name = part.Normalized();
  const size_t slash = name.rfind('/');
  // The first test keeps slash - 6 from wrapping below zero; "/_rels/.rels" has its last slash at
  // exactly 6. Comparing from the '/' keeps a folder such as "x_rels" from matching.
  if (slash < 6 || name.compare(slash - 6, 6, "/_rels") != 0) return false;
  return name.size() >= 5 && name.compare(name.size() - 5, 5, ".rels") == 0;
}

std::string AsciiLowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

}  // namespace pexolt::package
