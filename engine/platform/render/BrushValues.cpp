/*
 * Turns the attribute text of brush markup into numbers, points, rectangles, matrices, enum
 * indices and colours, and throws RenderError for text it cannot read. ParseNumberList does the
 * work for the number, point, rectangle and matrix parsers, which index its result directly
 * because it returns exactly the count they ask for. The attribute readers put the element's line
 * and name in front of the message. A missing attribute gives a default, except for a colour,
 * which must be present.
 */
#include "engine/platform/render/BrushValues.h"

#include <charconv>
#include <cmath>
#include <string>

#include "engine/platform/render/Markup.h"
#include "engine/platform/render/RenderLimits.h"

namespace pexolt::render::brushes {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Quotes at most 80 characters, so that a huge attribute does not make a huge message.
[[noreturn]] void Malformed(std::string_view what, std::string_view text) {
  throw RenderError(std::string(what) + " is malformed: \"" + std::string(text.substr(0, 80)) + "\"");
}

// from_chars refuses a leading '+', which markup may carry.
bool ParseOne(std::string_view token, double& value) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  // A lone "+" is empty by now, and a second plus as in "++1" is refused as well.
  if (token.empty() || token.front() == '+') return false;
  const char* end = token.data() + token.size();
  const auto result = std::from_chars(token.data(), end, value);
  // The whole token must be consumed, so "12px" fails. The isfinite test turns away "inf" and
  // "nan", which from_chars accepts.
  return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

}  // namespace

// A count of 0 takes any number of values, but at least one. Each pass consumes one token and the
// separator after it; an empty token throws, so the loop always moves forward. With count 2, "1 ,
// 2" gives {1, 2}, while "1,,2", ",1" and "1,2," throw.
std::vector<double> ParseNumberList(std::string_view text, size_t count, std::string_view what) {
  std::vector<double> values;
  std::string_view rest = Trim(text);
  if (rest.empty()) Malformed(what, text);
  while (true) {
    size_t end = 0;
    while (end < rest.size() && !IsBlank(rest[end]) && rest[end] != ',') ++end;
    double value = 0;
    if (!ParseOne(rest.substr(0, end), value)) Malformed(what, text);
    values.push_back(value);
    // Stops at the first number too many instead of collecting a long list; the check after the
    // loop catches too few.
    if (count != 0 && values.size() > count) Malformed(what, text);
    rest.remove_prefix(end);
    // One comma at most between numbers, with blanks around it.
    rest = Trim(rest);
    if (rest.empty()) break;
    if (rest.front() == ',') {
      rest = Trim(rest.substr(1));
      if (rest.empty()) Malformed(what, text);
    }
  }
  if (count != 0 && values.size() != count) Malformed(what, text);
  return values;
}

double ParseNumber(std::string_view text, std::string_view what) { return ParseNumberList(text, 1, what)[0]; }

Point ParsePoint(std::string_view text, std::string_view what) {
  const std::vector<double> v = ParseNumberList(text, 2, what);
  return {v[0], v[1]};
}

Rect ParseRect(std::string_view text, std::string_view what) {
  const std::vector<double> v = ParseNumberList(text, 4, what);
  return {v[0], v[1], v[2], v[3]};
}

Matrix ParseMatrix(std::string_view text, std::string_view what) {
  const std::vector<double> v = ParseNumberList(text, 6, what);
  return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

std::optional<std::string_view> StaticResourceKey(std::string_view text) {
  text = Trim(text);
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return std::nullopt;
  std::string_view inner = Trim(text.substr(1, text.size() - 2));
  constexpr std::string_view kName = "StaticResource";
  if (inner.substr(0, kName.size()) != kName) return std::nullopt;
  inner.remove_prefix(kName.size());
  // A blank must follow the name, so "{StaticResourceKey}" is not taken for a reference.
  if (inner.empty() || !IsBlank(inner.front())) return std::nullopt;
  inner = Trim(inner);
  if (inner.empty()) return std::nullopt;
  return inner;
}

double NumberAttribute(const xml::Element& element, std::string_view name, double fallback) {
  const std::optional<std::string_view> value = Attribute(element, name);
  // Only an absent attribute gets the fallback: one that is present but blank goes on to
  // ParseNumber and throws.
  if (!value) return fallback;
  return ParseNumber(*value, Where(element) + std::string(name));
}

double BrushOpacity(const xml::Element& brush) {
  const double opacity = NumberAttribute(brush, "Opacity", 1.0);
  // Values out of range are clamped, not refused: 1.5 becomes 1 and -0.2 becomes 0.
  return opacity < 0 ? 0 : opacity > 1 ? 1 : opacity;
}

Matrix MatrixTransformValue(const xml::Element& matrixTransform) {
  if (!IsXps(matrixTransform, "MatrixTransform")) {
    throw RenderError(Where(matrixTransform) + "a transform must be a MatrixTransform, not " +
                      std::string(matrixTransform.LocalName()));
  }
  const std::optional<std::string_view> value = Attribute(matrixTransform, "Matrix");
  if (!value) return Matrix{};
  return ParseMatrix(*value, Where(matrixTransform) + "Matrix");
}

Matrix TransformProperty(const xml::Element& element, const BrushEnvironment& env) {
  // The attribute wins over a Transform property element. A reference that finds nothing throws
  // rather than drawing untransformed, and an unset lookupResource counts as finding nothing.
  if (const std::optional<std::string_view> value = Attribute(element, "Transform")) {
    if (const std::optional<std::string_view> key = StaticResourceKey(*value)) {
      const xml::Element* resource = env.lookupResource ? env.lookupResource(*key, element) : nullptr;
      if (resource == nullptr) {
        throw RenderError(Where(element) + "no resource \"" + std::string(*key) + "\" for Transform");
      }
      return MatrixTransformValue(*resource);
    }
    return ParseMatrix(*value, Where(element) + "Transform");
  }
  if (const xml::Element* property = PropertyElement(element, "Transform")) {
    if (const xml::Element* transform = FirstChild(*property)) return MatrixTransformValue(*transform);
  }
  return Matrix{};
}

// Returns the position of the matching name in `names`, so callers must list the names in the
// order they expect the index to mean. The comparison is case-sensitive, after blanks around the
// value are trimmed.
size_t EnumAttribute(const xml::Element& element, std::string_view name, std::initializer_list<std::string_view> names,
                     size_t fallback) {
  const std::optional<std::string_view> value = Attribute(element, name);
  if (!value) return fallback;
  const std::string_view text = Trim(*value);
  size_t index = 0;
  for (std::string_view candidate : names) {
    if (candidate == text) return index;
    ++index;
  }
  throw RenderError(Where(element) + "unknown " + std::string(name) + " \"" + std::string(text.substr(0, 40)) + "\"");
}

Color ColorAttribute(const xml::Element& element, std::string_view name, const BrushEnvironment& env) {
  const std::optional<std::string_view> value = Attribute(element, name);
  if (!value) throw RenderError(Where(element) + std::string(name) + " is missing");
  try {
    return ParseColor(*value, env.basePart, env.colors);
  } catch (const RenderError& error) {
    throw RenderError(Where(element) + error.what());
  }
}

// Ends with ": ", unlike the function of the same name in Markup.cpp, so that the message can
// follow directly.
std::string Where(const xml::Element& element) {
  return "line " + std::to_string(element.Line()) + ", " + std::string(element.LocalName()) + ": ";
}

}  // namespace pexolt::render::brushes
