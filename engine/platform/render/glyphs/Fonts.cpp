// SPDX-License-Identifier: Apache-2.0
// The font cache: a FreeType library of its own, faces loaded from font parts
// (de-obfuscated where needed), and per-face glyph metrics and outlines.
#include "engine/platform/render/glyphs/Fonts.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <utility>

#include FT_MODULE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include "engine/platform/package/PackageError.h"
#include "engine/platform/render/glyphs/Glyphs.h"

namespace pexolt::render::glyphs {
namespace {

// Font parts beyond this are refused before FreeType sees them.
constexpr size_t kMaxFontBytes = size_t{64} << 20;

// BoldSimulation widens strokes by this share of the em.
constexpr double kEmboldenShareOfEm = 0.02;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text.remove_prefix(text.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    // std::tolower is undefined for negative values, which bytes above 0x7F would give where char
    // is signed, hence the casts.
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(suffix[i])))
      return false;
  }
  return true;
}

// Collects outline commands from FT_Outline_Decompose, closing each contour.
struct OutlineSink {
  PathData path;
  // FreeType reports where a contour starts but not where it ends, so the next MoveTo closes the
  // one before, and Outline closes the last.
  bool open = false;

  // Coordinates stay in font units, because LoadGlyph loads outlines unscaled.
  static Point ToPoint(const FT_Vector* v) { return {static_cast<double>(v->x), static_cast<double>(v->y)}; }
  static OutlineSink& Of(void* user) { return *static_cast<OutlineSink*>(user); }

  // Returning 0 tells FT_Outline_Decompose to go on; any other value would stop it and make
  // Outline drop the path.
  static int MoveTo(const FT_Vector* to, void* user) {
    OutlineSink& sink = Of(user);
    if (sink.open) sink.path.Close();
    sink.path.MoveTo(ToPoint(to));
    sink.open = true;
    return 0;
  }
  static int LineTo(const FT_Vector* to, void* user) {
    Of(user).path.LineTo(ToPoint(to));
    return 0;
  }
  static int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    Of(user).path.QuadTo(ToPoint(control), ToPoint(to));
    return 0;
  }
  static int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    Of(user).path.CubicTo(ToPoint(c1), ToPoint(c2), ToPoint(to));
    return 0;
  }
};

}  // namespace

// Works on the file name without its folder and last extension. Hyphens and braces are skipped
// wherever they stand; any other character that is no hex digit, or a count other than 32 digits,
// gives nullopt.
std::optional<std::array<uint8_t, 16>> ObfuscationKeyFromName(std::string_view partName) {
  size_t slash = partName.rfind('/');
  std::string_view fileName = slash == std::string_view::npos ? partName : partName.substr(slash + 1);
  size_t dot = fileName.rfind('.');
  if (dot != std::string_view::npos) fileName = fileName.substr(0, dot);

  std::string digits;
  for (char c : fileName) {
    if (c == '-' || c == '{' || c == '}') continue;
    if (HexValue(c) < 0) return std::nullopt;
    digits.push_back(c);
  }
  if (digits.size() != 32) return std::nullopt;

  std::array<uint8_t, 16> key{};
  for (size_t i = 0; i < 16; ++i) {
    // For i = 0 the pair is 15, so digits 30 and 31 make key[0]: a name ending in 1F gives 1 * 16
    // + 15 = 31.
    size_t pair = 15 - i;  // the last pair of digits is the first byte of the key
    key[i] = static_cast<uint8_t>(HexValue(digits[2 * pair]) * 16 + HexValue(digits[2 * pair + 1]));
  }
  return key;
}

// XORs the first 32 bytes in place, going through the key twice (byte 16 meets key[0] again); a
// shorter font is changed up to its end. XOR undoes itself, so a second call would scramble the
// font again.
void Deobfuscate(std::string& font, const std::array<uint8_t, 16>& key) {
  for (size_t i = 0; i < 32 && i < font.size(); ++i) {
    font[i] = static_cast<char>(static_cast<uint8_t>(font[i]) ^ key[i % 16]);
  }
}

// Takes over the face. The bytes are kept alongside because FT_New_Memory_Face does not copy its
// buffer: FreeType goes on reading from it until the face is closed.
LoadedFace::LoadedFace(FT_Face face, std::shared_ptr<const std::string> bytes)
    : face_(face), bytes_(std::move(bytes)) {
  unitsPerEm_ = face_->units_per_EM;
  ascent_ = face_->ascender;
  descent_ = face_->descender;
  // A font that gives neither value gets a split of its em: 1000 units make 800 above the baseline
  // and -200 below.
  if (ascent_ == 0 && descent_ == 0) {
    ascent_ = unitsPerEm_ * 0.8;
    descent_ = -unitsPerEm_ * 0.2;
  }
  for (int i = 0; i < face_->num_charmaps; ++i) {
    FT_CharMap map = face_->charmaps[i];
    if (map->encoding == FT_ENCODING_UNICODE) {
      // Prefer the full-repertoire (3,10) table over (3,1) and (0,x).
      if (!unicodeMap_ || (map->platform_id == 3 && map->encoding_id == 10)) unicodeMap_ = map;
    } else if (map->encoding == FT_ENCODING_MS_SYMBOL) {
      symbolMap_ = map;
    }
  }
}

// The body runs before the members are destroyed, so the font bytes are still there while FreeType
// closes the face. The library must be alive too.
LoadedFace::~LoadedFace() { FT_Done_Face(face_); }

uint32_t LoadedFace::GlyphCount() const { return static_cast<uint32_t>(face_->num_glyphs); }

FontBox LoadedFace::Box() const {
  const FT_BBox& box = face_->bbox;
  return {static_cast<double>(box.xMin), static_cast<double>(box.yMin), static_cast<double>(box.xMax),
          static_cast<double>(box.yMax)};
}

// A character the font lacks is remembered as glyph 0, so it too is looked up just once.
uint32_t LoadedFace::MapCharacter(char32_t character) {
  auto found = characters_.find(character);
  if (found != characters_.end()) return found->second;
  const uint32_t glyph = LookUpCharacter(character);
  characters_.emplace(character, glyph);
  return glyph;
}

// Each lookup selects its charmap first, since the face has one current charmap that the previous
// lookup may have changed. Glyph 0 means not found, and the search then moves on from the Unicode
// map to the symbol map.
uint32_t LoadedFace::LookUpCharacter(char32_t character) {
  if (unicodeMap_ && FT_Set_Charmap(face_, unicodeMap_) == 0) {
    if (FT_UInt glyph = FT_Get_Char_Index(face_, character)) return glyph;
  }
  if (symbolMap_ && FT_Set_Charmap(face_, symbolMap_) == 0) {
    if (FT_UInt glyph = FT_Get_Char_Index(face_, character)) return glyph;
    // Symbol fonts commonly keep their characters from 0xF000 up, so 0x41 is tried again as
    // 0xF041.
    if (character <= 0xFF) {
      if (FT_UInt glyph = FT_Get_Char_Index(face_, 0xF000 + character)) return glyph;
    }
  }
  return 0;
}

// Loads into the face's one glyph slot, overwriting the previous glyph: callers must copy what
// they need before the next load.
bool LoadedFace::LoadGlyph(uint32_t glyph) {
  if (glyph >= GlyphCount()) return false;
  return FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0;
}

// Null means the glyph is out of range or failed to load. That is not cached, so asking again
// tries the load again.
const GlyphMetrics* LoadedFace::Metrics(uint32_t glyph) {
  auto found = metrics_.find(glyph);
  if (found != metrics_.end()) return &found->second;
  if (!LoadGlyph(glyph)) return nullptr;
  const FT_Glyph_Metrics& m = face_->glyph->metrics;
  GlyphMetrics metrics;
  metrics.horizontalAdvance = static_cast<double>(m.horiAdvance);
  if (FT_HAS_VERTICAL(face_)) {
    metrics.verticalAdvance = static_cast<double>(m.vertAdvance);
    // Both pairs of bearings place the same glyph box, so combining them gives the vertical origin
    // relative to the horizontal one. With bearings X of 50 and -450 its x is 500; with bearings Y
    // of 700 and 100 its y is 800.
    metrics.verticalOrigin = {static_cast<double>(m.horiBearingX - m.vertBearingX),
                              static_cast<double>(m.horiBearingY + m.vertBearingY)};
  } else {
    // No vertical metrics: one em per glyph, hanging from the ascent, centred
    // on the horizontal advance (as MuPDF lays such fonts out).
    metrics.verticalAdvance = unitsPerEm_;
    metrics.verticalOrigin = {metrics.horizontalAdvance / 2, ascent_};
  }
  return &metrics_.emplace(glyph, metrics).first->second;
}

double LoadedFace::EmboldenStrength() const { return unitsPerEm_ * kEmboldenShareOfEm; }

// Plain and bold outlines are cached apart. A glyph that is not an outline gives an empty path,
// which is cached; null is returned when the glyph cannot be loaded.
const PathData* LoadedFace::Outline(uint32_t glyph, bool bold) {
  auto key = std::make_pair(glyph, bold);
  auto found = outlines_.find(key);
  if (found != outlines_.end()) return &found->second;
  if (!LoadGlyph(glyph)) return nullptr;

  OutlineSink sink;
  FT_GlyphSlot slot = face_->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (bold) {
      // FreeType grows the outline to the right and upwards; centre the growth.
      FT_Pos strength = static_cast<FT_Pos>(std::lround(EmboldenStrength()));
      // Emboldening changes the slot in place, which does not build up because LoadGlyph refills
      // the slot each time. At 2048 units per em the strength is 40.96, rounded to 41, and the
      // integer division then shifts the outline by -20 both ways.
      FT_Outline_Embolden(&slot->outline, strength);
      FT_Outline_Translate(&slot->outline, -strength / 2, -strength / 2);
    }
    // Zeroed shift and delta make FreeType hand over the coordinates unchanged.
    FT_Outline_Funcs funcs{};
    funcs.move_to = &OutlineSink::MoveTo;
    funcs.line_to = &OutlineSink::LineTo;
    funcs.conic_to = &OutlineSink::ConicTo;
    funcs.cubic_to = &OutlineSink::CubicTo;
    // A failed decomposition may leave part of a glyph in the sink, so the path is emptied rather
    // than drawn incomplete.
    if (FT_Outline_Decompose(&slot->outline, &funcs, &sink) != 0) sink.path = PathData();
    else if (sink.open) sink.path.Close();
  }
  return &outlines_.emplace(key, std::move(sink.path)).first->second;
}

namespace {

struct LibraryDeleter {
  // FT_Done_Library is the counterpart of FT_New_Library; FT_Done_FreeType would also try to free
  // the memory record, which belongs to State.
  void operator()(FT_Library library) const { FT_Done_Library(library); }
};

void* FreeTypeAlloc(FT_Memory, long size) { return std::malloc(static_cast<size_t>(size)); }
void FreeTypeFree(FT_Memory, void* block) { std::free(block); }
// On failure std::realloc returns null and keeps the old block, as FreeType requires.
void* FreeTypeRealloc(FT_Memory, long, long newSize, void* block) {
  return std::realloc(block, static_cast<size_t>(newSize));
}

}  // namespace

// The lock is held while read runs, so threads wanting the same part read it once, though requests
// for other parts wait as well. read must not call Get on this object, which would deadlock. If it
// throws, nothing is stored and a later call reads again.
std::shared_ptr<const std::string> SharedFontBytes::Get(
    const std::string& key, const std::function<std::shared_ptr<const std::string>()>& read) {
  const std::lock_guard<std::mutex> lock(mutex_);
  auto found = bytes_.find(key);
  if (found == bytes_.end()) found = bytes_.emplace(key, read()).first;
  return found->second;
}

struct FontCache::State {
  State(const PartReader& p, const RenderLimits& l, std::function<bool(const package::PartUri&)> o,
        SharedFontBytes* s)
      : parts(p), limits(l), isObfuscated(std::move(o)), shared(s) {}

  // Held by reference, so the reader must outlive the cache; the shared pointer below is not owned
  // either.
  const PartReader& parts;
  RenderLimits limits;
  std::function<bool(const package::PartUri&)> isObfuscated;
  SharedFontBytes* shared;
  // FreeType keeps a pointer to this record and frees through it while closing, so it must stay
  // declared before the library and State must not move.
  FT_MemoryRec_ memory{nullptr, &FreeTypeAlloc, &FreeTypeFree, &FreeTypeRealloc};
  std::unique_ptr<FT_LibraryRec_, LibraryDeleter> library;  // declared before the faces: outlives them
  std::map<std::string, std::shared_ptr<const std::string>> fontBytes;
  std::map<std::pair<std::string, int>, std::unique_ptr<LoadedFace>> faces;
  // Faces that cannot be loaded, and why: every run that names one is left
  // out without reading its part again.
  std::map<std::pair<std::string, int>, std::string> failedFaces;
  uint64_t glyphsCounted = 0;

  std::shared_ptr<const std::string> ReadFont(const package::PartUri& part);
  std::shared_ptr<const std::string> ReadFontPart(const package::PartUri& part) const;
};

// Looks in this cache first, then in the shared one if given. The bytes are stored under the
// part's name alone, so several faces of one collection use the same copy.
std::shared_ptr<const std::string> FontCache::State::ReadFont(const package::PartUri& part) {
  auto found = fontBytes.find(part.Normalized());
  if (found != fontBytes.end()) return found->second;
  std::shared_ptr<const std::string> bytes =
      shared != nullptr ? shared->Get(part.Normalized(), [&] { return ReadFontPart(part); }) : ReadFontPart(part);
  fontBytes.emplace(part.Normalized(), bytes);
  return bytes;
}

// The font part's bytes, de-obfuscated when it is obfuscated.
std::shared_ptr<const std::string> FontCache::State::ReadFontPart(const package::PartUri& part) const {
  std::string bytes;
  try {
    bytes = parts.Read(part);
  } catch (const package::PackageError& e) {
    // An ElementError is what Face remembers for the face it was asked for; a part too large to
    // read is raised as a RenderError instead.
    const std::string why = "font part " + part.str() + " cannot be read: " + e.what();
    if (e.kind() == package::PackageErrorKind::TooLarge) throw RenderError(why);
    throw ElementError(why);
  }
  if (bytes.size() > kMaxFontBytes) throw RenderError("font part " + part.str() + " is too large");

  // The callback may be empty, and it is not asked when the extension already settles the matter.
  bool obfuscated = EndsWithIgnoringCase(part.str(), ".odttf") || (isObfuscated && isObfuscated(part));
  if (obfuscated) {
    auto key = ObfuscationKeyFromName(part.str());
    if (!key) throw ElementError("obfuscated font part " + part.str() + " has no GUID in its name");
    Deobfuscate(bytes, *key);
  }
  return std::make_shared<const std::string>(std::move(bytes));
}

FontCache::FontCache(const PartReader& parts, const RenderLimits& limits,
                     std::function<bool(const package::PartUri&)> isObfuscated, SharedFontBytes* shared)
    : state_(std::make_unique<State>(parts, limits, std::move(isObfuscated), shared)) {
  FT_Library library = nullptr;
  if (FT_New_Library(&state_->memory, &library) != 0 || !library) throw RenderError("FreeType cannot start");
  // Owned from here on, so the library is closed even if something later throws.
  state_->library.reset(library);
  // A library from FT_New_Library starts without modules; without this call no font driver could
  // open a face.
  FT_Add_Default_Modules(library);
}

FontCache::~FontCache() = default;

// The reference stays good as more faces are added, because the map holds each face through a
// unique_ptr.
LoadedFace& FontCache::Face(const package::PartUri& part, int faceIndex) {
  auto key = std::make_pair(part.Normalized(), faceIndex);
  auto found = state_->faces.find(key);
  if (found != state_->faces.end()) return *found->second;
  if (const auto failed = state_->failedFaces.find(key); failed != state_->failedFaces.end()) {
    throw ElementError(failed->second);
  }
  try {
    return LoadFace(part, faceIndex, key);
  } catch (const ElementError& error) {
    state_->failedFaces.emplace(key, error.what());
    throw;
  }
}

LoadedFace& FontCache::LoadFace(const package::PartUri& part, int faceIndex, const std::pair<std::string, int>& key) {
  // FreeType takes a negative index as a request to merely probe the file, and the bits above the
  // low 16 as a named instance of a variable font, so both are refused.
  if (faceIndex < 0 || faceIndex > 0xFFFF) throw ElementError("bad face index in font reference " + part.str());
  std::shared_ptr<const std::string> bytes = state_->ReadFont(part);
  FT_Face face = nullptr;
  FT_Error error = FT_New_Memory_Face(state_->library.get(), reinterpret_cast<const FT_Byte*>(bytes->data()),
                                      static_cast<FT_Long>(bytes->size()), faceIndex, &face);
  if (error != 0 || !face) {
    throw ElementError("font part " + part.str() + " (face " + std::to_string(faceIndex) +
                      ") cannot be loaded");
  }
  // Moving the shared_ptr leaves the string where it is, so the face's pointer into it stays
  // valid. From here a throw closes the face through LoadedFace.
  auto loaded = std::make_unique<LoadedFace>(face, std::move(bytes));
  if (!FT_IS_SCALABLE(face) || loaded->UnitsPerEm() <= 0) {
    throw ElementError("font part " + part.str() + " has no outlines");
  }
  return *state_->faces.emplace(key, std::move(loaded)).first->second;
}

void FontCache::CountGlyphs(uint64_t count) {
  // Testing count first keeps the subtraction from wrapping below zero. With a limit of 100 and 90
  // counted, 10 more pass, while 11 throw and leave the total at 90.
  if (count > state_->limits.maxGlyphs || state_->glyphsCounted > state_->limits.maxGlyphs - count) {
    throw RenderError("the page has more glyphs than allowed");
  }
  state_->glyphsCounted += count;
}

uint64_t FontCache::GlyphsCounted() const { return state_->glyphsCounted; }

const RenderLimits& FontCache::Limits() const { return state_->limits; }

}  // namespace pexolt::render::glyphs
