// The font: a fixed grid of character cells, laid out by the DT_* rules and drawn as one
// untextured quad per visible character through a sprite.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <freetype/freetype.h>

#include "platform/d3d9/internal.h"
#include "platform/d3dx9/d3dx9_config.h"
#include "platform/d3dx9/internal.h"
#include "platform/text.h"

namespace plat::d3dx {
namespace {

// Upper bound on the draw records kept in Draws(); once DrawText pushes past it, the oldest record
// is dropped, so the list always holds the latest 1024 calls, oldest first.
constexpr size_t kKeptTextDraws = 1024;
// Incremented by each FontImpl constructor and decremented by its destructor, so it counts fonts
// not yet destroyed, including one that failed Init and was discarded.
size_t g_liveFonts = 0;

std::deque<TextDraw>& Draws() {
  static std::deque<TextDraw>* draws = new std::deque<TextDraw>;  // never destroyed: fonts may die at exit
  return *draws;
}

}  // namespace

size_t LiveFonts() { return g_liveFonts; }
// A copy in call order, so later draws do not change what the caller holds.
std::vector<TextDraw> TextDraws() { return std::vector<TextDraw>(Draws().begin(), Draws().end()); }
void ClearTextDraws() { Draws().clear(); }

}  // namespace plat::d3dx

namespace plat::d3dx::detail {

using plat::d3d::detail::InternalCalls;
using plat::d3d::detail::JournalCall;
using plat::d3d::detail::TakeForced;

namespace {

// A tab moves to the next multiple of this cell count: from cell 3 to 8, and from cell 8 to 16.
constexpr UINT kTabCells = 8;

// One laid-out line: its characters (UTF-16, surrogate pairs kept together) and cell count.
struct Line {
  std::u16string text;
  LONG cells = 0;
};

// Only the lead half is tested; the code that follows takes the next unit as its partner without
// checking that it is a trail unit.
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Cells a run of text takes, tabs expanded when asked.
LONG Cells(const std::u16string& s, bool expandTabs) {
  LONG cells = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // A pair advances i to its second unit and counts as one cell; a lead unit at the very end
    // counts alone.
    if (IsHighSurrogate(s[i]) && i + 1 < s.size()) ++i;  // one character
    if (s[i] == u'\t' && expandTabs)
      cells = (cells / kTabCells + 1) * kTabCells;
    else
      ++cells;
  }
  return cells;
}

// Splits into lines (CR LF, LF or CR end a line unless single-line) and wraps at spaces when
// the lines would be wider than `maxCells` (a word wider than that keeps a line of its own).
std::vector<Line> Layout(const std::u16string& text, DWORD format, LONG maxCells) {
  const bool single = (format & DT_SINGLELINE) != 0;
  const bool expand = (format & DT_EXPANDTABS) != 0;
  // Starts with one empty line, so empty text, or text ending in a line break, still yields a
  // final empty line.
  std::vector<std::u16string> raw(1);
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      // Single-line text drops the break characters outright, with nothing put in their place, so
      // "a\nb" becomes "ab".
      if (single) continue;
      // CR LF is one break; a lone CR or LF is one break each, so "\n\n" gives three lines.
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      raw.emplace_back();
    } else {
      raw.back() += c;
    }
  }
  std::vector<Line> lines;
  // Wrapping needs DT_WORDBREAK, more than one line allowed, and a positive width; a zero-width or
  // missing rectangle never wraps.
  const bool wrap = (format & DT_WORDBREAK) && !single && maxCells > 0;
  for (const std::u16string& r : raw) {
    if (!wrap || Cells(r, expand) <= maxCells) {
      lines.push_back({r, Cells(r, expand)});
      continue;
    }
    std::u16string current;
    size_t pos = 0;
    // Greedy fill: words are appended while the joined line fits. With maxCells 10, "hello big
    // world" gives "hello big" (9 cells), then "world"; the space at each break is dropped.
    while (pos < r.size()) {
      size_t space = r.find(u' ', pos);
      if (space == std::u16string::npos) space = r.size();
      const std::u16string word = r.substr(pos, space - pos);
      // An empty word from doubled spaces still adds one space, so inner runs of spaces survive
      // where the line does not break.
      const std::u16string candidate = current.empty() ? word : current + u' ' + word;
      // An overlong first word is accepted because current is empty, so it keeps a line of its own
      // even though it exceeds maxCells.
      if (!current.empty() && Cells(candidate, expand) > maxCells) {
        lines.push_back({current, Cells(current, expand)});
        current = word;
      } else {
        current = candidate;
      }
      // After the last word space equals r.size(), so pos passes the end and the loop stops.
      pos = space + 1;
    }
    lines.push_back({current, Cells(current, expand)});
  }
  return lines;
}

// Keeps each journal entry on one line by writing line breaks and tabs as backslash escapes.
std::string Escaped(const std::u16string& text) {
  std::string out;
  for (char c : plat::Utf16ToUtf8(text)) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

// A negative count means up to the terminator; a positive count is clamped to the terminated
// length. Null gives an empty string, which is why callers pass !pString separately to tell a
// missing string from an empty one.
std::u16string Counted(LPCWSTR s, INT count) {
  if (!s) return {};
  const size_t length = plat::WLen(s);
  return std::u16string(s, count < 0 ? length : std::min<size_t>(size_t(count), length));
}

// Here the count is in bytes, applied before the UTF-8 text is converted to UTF-16.
std::u16string Counted(LPCSTR s, INT count) {
  if (!s) return {};
  const size_t length = std::strlen(s);
  return plat::Utf8ToUtf16(std::string_view(s, count < 0 ? length : std::min<size_t>(size_t(count), length)));
}

// ---------------------------------------------------------------------------------------------
// Glyphs: drawn only when the device has a drawing back end (headless, the font keeps drawing
// untextured cells). A monospaced face fits the fixed cell grid of the layout; fontconfig picks
// the one of the asked weight and slant (where it has none, a proportional face, each glyph centred
// in its cell), FreeType renders it at the height asked into glyph textures (white, the coverage
// in alpha) that the sprite draws from.
// ---------------------------------------------------------------------------------------------
FT_Library Freetype() {
  // Initialised once; when FreeType fails to start, every later call gets null and no retry is
  // made.
  static FT_Library library = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return library;
}

// Returns an empty path whenever fontconfig cannot start, parse or match; weight 0 is asked as
// FW_NORMAL.
std::string FontFile(UINT weight, bool italic) {
  if (!FcInit()) return {};
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("monospace"));
  if (!pattern) return {};
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(int(weight ? weight : FW_NORMAL)));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // The config and default substitutions fill in the pattern before matching, as fontconfig
  // expects.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string file;
  FcChar8* path = nullptr;
  // The path points into the matched pattern, so it is copied into the string before that pattern
  // is destroyed.
  if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) file = reinterpret_cast<char*>(path);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return file;
}

// Per-font cache mapping code points to rectangles packed into 256x256 textures; glyphs are
// rendered on first use.
class GlyphCache {
 public:
  struct Glyph {
    IDirect3DTexture9* page = nullptr;  // none: nothing to draw (a blank)
    RECT src{};
    LONG left = 0;  // from the cell's left edge
    LONG top = 0;   // from the line's top
  };

  GlyphCache(IDirect3DDevice9* device, LONG cellHeight, LONG advance, UINT weight, bool italic)
      : device_(device), cellHeight_(cellHeight), advance_(advance) {
    const std::string file = FontFile(weight, italic);
    // Any failure leaves face_ null, which usable() reports; the font then falls back to
    // untextured cells.
    if (file.empty() || !Freetype() || FT_New_Face(Freetype(), file.c_str(), 0, &face_) != 0) {
      face_ = nullptr;
      return;
    }
    // The largest size whose line fits the cell's height. A monospaced face's advance is the
    // cell's width too; a proportional face is sized by the height alone (its widest glyph is far
    // wider than a cell: fitting that would leave letters a few pixels high).
    fixedPitch_ = FT_IS_FIXED_WIDTH(face_);
    // Counts down from the cell height; the first size that fits ends the loop, and if none does
    // the size ends at 1.
    FT_UInt size = FT_UInt(std::max<LONG>(1, cellHeight));
    for (; size > 1; --size) {
      FT_Set_Pixel_Sizes(face_, 0, size);
      // FreeType metrics are 26.6 fixed point, so >>6 gives whole pixels; the line height may
      // exceed the cell by one pixel.
      if ((!fixedPitch_ || (face_->size->metrics.max_advance >> 6) <= advance) &&
          (face_->size->metrics.height >> 6) <= cellHeight + 1)
        break;
    }
    // Set again because a loop ending at size 1 last applied size 2.
    FT_Set_Pixel_Sizes(face_, 0, size);
    ascender_ = LONG(face_->size->metrics.ascender >> 6);
    glyphAdvance_ = LONG(face_->size->metrics.max_advance >> 6);
    lineHeight_ = LONG(face_->size->metrics.height >> 6);
  }
  ~GlyphCache() {
    InternalCalls internal;
    for (IDirect3DTexture9* t : pages_) t->Release();
    if (face_) FT_Done_Face(face_);
  }
  GlyphCache(const GlyphCache&) = delete;
  GlyphCache& operator=(const GlyphCache&) = delete;

  bool usable() const { return face_ != nullptr; }

  // References stay valid as std::map nodes do not move on insertion.
  const Glyph& Get(char32_t c) {
    auto it = glyphs_.find(c);
    if (it != glyphs_.end()) return it->second;
    // The entry is made before rendering, so a character that fails stays a blank and is not tried
    // again.
    Glyph& g = glyphs_[c];
    if (FT_Load_Char(face_, c, FT_LOAD_RENDER) != 0) return g;
    const FT_Bitmap& bm = face_->glyph->bitmap;
    // Zero-size bitmaps (a space) and any format other than 8-bit grey stay blanks.
    if (bm.width == 0 || bm.rows == 0 || bm.pixel_mode != FT_PIXEL_MODE_GRAY) return g;
    const LONG w = LONG(bm.width), h = LONG(bm.rows);
    if (!Place(w, h, &g.src)) return g;
    // Place puts the rectangle on the last page, either the existing one or the one it just
    // created.
    g.page = pages_.back();
    // Centred in its cell by its own advance (one wider than the cell reaches into the next).
    const LONG own = fixedPitch_ ? glyphAdvance_ : LONG(face_->glyph->advance.x >> 6);
    // Example: a cell advance of 8 and a glyph advance of 6 shift the glyph right by 1, plus its
    // own bitmap_left.
    g.left = (advance_ - own) / 2 + face_->glyph->bitmap_left;
    // Centres the face's line in the cell, then drops from the baseline to the bitmap's top: a
    // cell of 16 and a line of 15 add 0.
    g.top = (cellHeight_ - lineHeight_) / 2 + ascender_ - face_->glyph->bitmap_top;
    InternalCalls internal;
    D3DLOCKED_RECT lr;
    // Only the glyph's own rectangle is locked; rows are stepped by the returned Pitch, not by the
    // width.
    if (FAILED(g.page->LockRect(0, &lr, &g.src, 0))) {
      g.page = nullptr;
      return g;
    }
    for (LONG y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + size_t(y) * size_t(lr.Pitch));
      const unsigned char* cover = bm.buffer + ptrdiff_t(y) * bm.pitch;
      // White colour with the coverage as alpha, in A8R8G8B8 order.
      for (LONG x = 0; x < w; ++x) row[x] = DWORD(cover[x]) << 24 | 0x00FFFFFFu;
    }
    g.page->UnlockRect(0);
    return g;
  }

 private:
  static constexpr LONG kPage = 256;

  // Room for a w x h glyph (with a blank texel around it) on the last page, or a new page.
  bool Place(LONG w, LONG h, RECT* src) {
    // A glyph plus its one-texel border must fit a page, or it stays a blank.
    if (w + 2 > kPage || h + 2 > kPage) return false;
    // Shelf packing: when the row is full the pen starts a new row below the tallest glyph of the
    // last.
    if (!pages_.empty() && penX_ + w + 2 > kPage) {
      penX_ = 0;
      penY_ += rowHeight_;
      rowHeight_ = 0;
    }
    // When rows run out a new page is made; earlier pages are not filled further.
    if (pages_.empty() || penY_ + h + 2 > kPage) {
      InternalCalls internal;
      IDirect3DTexture9* page = nullptr;
      if (FAILED(device_->CreateTexture(kPage, kPage, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &page, nullptr)))
        return false;
      pages_.push_back(page);
      penX_ = penY_ = rowHeight_ = 0;
    }
    *src = RECT{penX_ + 1, penY_ + 1, penX_ + 1 + w, penY_ + 1 + h};
    penX_ += w + 2;
    rowHeight_ = std::max(rowHeight_, h + 2);
    return true;
  }

  IDirect3DDevice9* device_;
  LONG cellHeight_;
  LONG advance_;
  FT_Face face_ = nullptr;
  bool fixedPitch_ = true;
  LONG ascender_ = 0;
  LONG glyphAdvance_ = 0;
  LONG lineHeight_ = 0;
  std::map<char32_t, Glyph> glyphs_;
  std::vector<IDirect3DTexture9*> pages_;
  LONG penX_ = 0, penY_ = 0, rowHeight_ = 0;
};

bool DrawsPixels(IDirect3DDevice9* device) { return plat::d3d::detail::DeviceImpl::BackendOf(device).DrawsPixels(); }

class FontImpl final : public ComObject<ID3DXFont, IID_IUnknown, IID_ID3DXFont> {
 public:
  FontImpl(IDirect3DDevice9* device, const D3DXFONT_DESCW& desc) : device_(device), desc_(desc) {
    device_->AddRef();
    // Height 0 means 16; a negative height is used by its magnitude.
    cellHeight_ = desc.Height != 0 ? std::abs(desc.Height) : 16;
    // Width 0 means half the height rounded up, at least 1: 16 gives 8, 15 gives 8, 1 gives 1.
    advance_ = desc.Width != 0 ? LONG(desc.Width) : std::max<LONG>(1, (cellHeight_ + 1) / 2);
    ++g_liveFonts;
  }

  // Must succeed before the font is used: OnLostDevice and OnResetDevice call sprite_ without
  // checking it.
  HRESULT Init() {
    InternalCalls internal;
    return SpriteImpl::Create(device_, true, &sprite_);
  }
  // A font that never reached the application goes without a journal entry.
  void Discard() { delete this; }

 private:
  // Reached from the last Release; only fonts handed to the application log DestroyFont.
  void LastReleased() override {
    JournalCall(D3D_OK, "d3dx:DestroyFont");
    delete this;
  }

 public:

  HRESULT GetDevice(IDirect3DDevice9** ppDevice) override {
    if (!ppDevice) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *ppDevice = device_;
    return D3D_OK;
  }

  HRESULT GetDescW(D3DXFONT_DESCW* pDesc) override {
    if (!pDesc) return D3DERR_INVALIDCALL;
    *pDesc = desc_;
    return D3D_OK;
  }

  HRESULT GetDescA(D3DXFONT_DESCA* pDesc) override {
    if (!pDesc) return D3DERR_INVALIDCALL;
    pDesc->Height = desc_.Height;
    pDesc->Width = desc_.Width;
    pDesc->Weight = desc_.Weight;
    pDesc->MipLevels = desc_.MipLevels;
    pDesc->Italic = desc_.Italic;
    pDesc->CharSet = desc_.CharSet;
    pDesc->OutputPrecision = desc_.OutputPrecision;
    pDesc->Quality = desc_.Quality;
    pDesc->PitchAndFamily = desc_.PitchAndFamily;
    // Whole characters only, within the 31 bytes the name has.
    const std::string face = plat::Utf16ToUtf8(desc_.FaceName);
    // The name is cut to 31 bytes; if the cut falls on a UTF-8 continuation byte, n backs up to
    // that character's lead byte so the partial character is left out.
    size_t n = std::min<size_t>(face.size(), LF_FACESIZE - 1);
    while (n > 0 && n < face.size() && (static_cast<unsigned char>(face[n]) & 0xC0) == 0x80) --n;
    std::memcpy(pDesc->FaceName, face.data(), n);
    pDesc->FaceName[n] = 0;
    return D3D_OK;
  }

  // There is no GDI context, and preloading by character or glyph range does nothing and succeeds.
  HDC GetDC() override { return nullptr; }
  HRESULT PreloadCharacters(UINT, UINT) override { return D3D_OK; }
  HRESULT PreloadGlyphs(UINT, UINT) override { return D3D_OK; }
  HRESULT PreloadTextA(LPCSTR pString, INT Count) override { return Preload(Counted(pString, Count), !pString); }
  HRESULT PreloadTextW(LPCWSTR pString, INT Count) override { return Preload(Counted(pString, Count), !pString); }

  INT DrawTextA(ID3DXSprite* pSprite, LPCSTR pString, INT Count, RECT* pRect, DWORD Format,
                D3DCOLOR Color) override {
    return DrawText(pSprite, Counted(pString, Count), !pString, pRect, Format, Color);
  }
  INT DrawTextW(ID3DXSprite* pSprite, LPCWSTR pString, INT Count, RECT* pRect, DWORD Format,
                D3DCOLOR Color) override {
    return DrawText(pSprite, Counted(pString, Count), !pString, pRect, Format, Color);
  }

  // Always reports success.
  HRESULT OnLostDevice() override {
    {
      InternalCalls internal;
      sprite_->OnLostDevice();
    }
    JournalCall(D3D_OK, "d3dx:Font.OnLostDevice");
    return D3D_OK;
  }

  HRESULT OnResetDevice() override {
    HRESULT hr = D3D_OK;
    // When TakeForced yields a forced result, the sprite is not reset and that result is returned.
    if (!TakeForced("Font.OnResetDevice", &hr)) {
      InternalCalls internal;
      hr = sprite_->OnResetDevice();
    }
    JournalCall(hr, "d3dx:Font.OnResetDevice");
    return hr;
  }

 private:
  ~FontImpl() {
    glyphs_.reset();  // its textures hold the device
    {
      InternalCalls internal;
      if (sprite_) sprite_->Release();
    }
    --g_liveFonts;
    // Released last, after the glyph textures and the sprite that use it.
    device_->Release();
  }

  // Nothing is rendered ahead; the call only checks for a null string and journals.
  HRESULT Preload(const std::u16string& text, bool missing) {
    HRESULT hr = D3D_OK;
    if (TakeForced("Font.PreloadText", &hr)) {
    } else if (missing) {
      hr = D3DERR_INVALIDCALL;
    }
    JournalCall(hr, "d3dx:Font.PreloadText %s", Escaped(text).c_str());
    return hr;
  }

  INT DrawText(ID3DXSprite* pSprite, const std::u16string& text, bool missing, RECT* pRect, DWORD format,
               D3DCOLOR color) {
    HRESULT hr = D3D_OK;
    // The record is filled whatever the outcome, so failed and forced calls are kept too, with
    // result 0.
    TextDraw record;
    record.text = plat::Utf16ToUtf8(text);
    record.hasRect = pRect != nullptr;
    if (pRect) record.rect = *pRect;
    record.format = format;
    record.color = color;
    record.throughSprite = pSprite != nullptr;
    record.measureOnly = (format & DT_CALCRECT) != 0;
    char where[64] = "null";
    if (pRect)
      std::snprintf(where, sizeof where, "%d %d %d %d", int(pRect->left), int(pRect->top), int(pRect->right),
                    int(pRect->bottom));
    INT result = 0;
    if (TakeForced("Font.DrawText", &hr)) {
    } else if (missing) {
      hr = D3DERR_INVALIDCALL;
    } else {
      // No rectangle acts as an empty one at 0,0: no wrapping, and alignment is against zero
      // width.
      const RECT r = pRect ? *pRect : RECT{0, 0, 0, 0};
      const LONG width = r.right - r.left;
      // The width in whole cells: 100 pixels with an advance of 8 allows 12 cells.
      const std::vector<Line> lines = Layout(text, format, width > 0 ? width / advance_ : 0);
      LONG widest = 0;
      for (const Line& l : lines) widest = std::max(widest, l.cells * advance_);
      const LONG height = LONG(lines.size()) * cellHeight_;
      LONG top = r.top;
      if (format & DT_SINGLELINE) {
        // Vertical alignment applies only to single-line text: top 0, bottom 40 and height 16 give
        // a top of 12.
        if (format & DT_VCENTER) top = r.top + (r.bottom - r.top - height) / 2;
        else if (format & DT_BOTTOM) top = r.bottom - height;
      }
      // With vertical alignment the result includes the offset: 12 + 16 = 28; otherwise it is the
      // height of all lines.
      result = (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)) ? top - r.top + height : height;
      for (size_t i = 0; i < lines.size(); ++i) {
        const LONG w = lines[i].cells * advance_;
        LONG x = r.left;
        // DT_CENTER wins over DT_RIGHT: width 100 and a line of 40 start at left + 30.
        if (format & DT_CENTER) x = r.left + (width - w) / 2;
        else if (format & DT_RIGHT) x = r.right - w;
        record.lines.push_back({x, top + LONG(i) * cellHeight_, w, plat::Utf16ToUtf8(lines[i].text)});
      }
      // Measuring moves only right and bottom and draws nothing; the result is still the height.
      if (format & DT_CALCRECT) {
        if (pRect) {
          pRect->right = pRect->left + widest;
          pRect->bottom = pRect->top + height;
        }
      } else if (text.empty()) {
        result = 0;  // nothing drawn
      } else {
        hr = Draw(pSprite, record.lines, format, color);
        if (FAILED(hr)) result = 0;
      }
    }
    record.result = result;
    auto& draws = Draws();
    draws.push_back(std::move(record));
    if (draws.size() > kKeptTextDraws) draws.pop_front();
    JournalCall(hr, "d3dx:Font.DrawText %s 0x%X 0x%08X %s", where, unsigned(format), unsigned(color),
                Escaped(text).c_str());
    return result;
  }

  // One quad per visible character of the laid-out lines.
  HRESULT Draw(ID3DXSprite* pSprite, const std::vector<TextLine>& lines, DWORD format, D3DCOLOR color) {
    // A sprite that is not this library's SpriteImpl casts to null and the call fails.
    SpriteImpl* target = pSprite ? dynamic_cast<SpriteImpl*>(pSprite) : sprite_;
    if (!target) return D3DERR_INVALIDCALL;
    if (pSprite && !target->begun()) return D3DERR_INVALIDCALL;  // the caller's sprite must be begun
    InternalCalls internal;
    // The font's own sprite is begun and ended around each call, with alpha blending and texture
    // sorting.
    if (!pSprite) {
      const HRESULT hr = target->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE);
      if (FAILED(hr)) return hr;
    }
    const bool expand = (format & DT_EXPANDTABS) != 0;
    for (const TextLine& line : lines) {
      const std::u16string s = plat::Utf8ToUtf16(line.text);
      LONG cell = 0;
      for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        // c keeps the lead unit while i moves to the trail unit, so the pair takes one cell.
        if (IsHighSurrogate(c) && i + 1 < s.size()) ++i;
        if (c == u'\t' && expand) {
          cell = (cell / kTabCells + 1) * kTabCells;
          continue;
        }
        // Spaces and unexpanded tabs take a cell but queue nothing.
        if (c != u' ' && c != u'\t') {
          const FLOAT x = FLOAT(line.x + cell * advance_);
          if (GlyphCache* glyphs = Glyphs()) {
            char32_t code = c;
            if (IsHighSurrogate(c) && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF)
              code = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(s[i]) - 0xDC00);
            const GlyphCache::Glyph& g = glyphs->Get(code);
            if (g.page) target->QueueTexels(g.page, g.src, x + FLOAT(g.left), FLOAT(line.y + g.top), color);
          } else {
            // Without glyphs each visible character is a solid rectangle the size of one cell.
            target->QueueRect(x, FLOAT(line.y), FLOAT(advance_), FLOAT(cellHeight_), color);
          }
        }
        ++cell;
      }
    }
    // End on the font's own sprite draws the queued quads; a caller's sprite is left begun for the
    // caller to end.
    return pSprite ? D3D_OK : target->End();
  }

  // The glyph textures, made at the first text drawn on a device that shows pixels.
  GlyphCache* Glyphs() {
    // Tried once per font: if the device shows no pixels or the face cannot load, the font keeps
    // untextured cells for life.
    if (!glyphsTried_) {
      glyphsTried_ = true;
      if (DrawsPixels(device_)) {
        glyphs_ = std::make_unique<GlyphCache>(device_, cellHeight_, advance_, desc_.Weight, desc_.Italic != 0);
        if (!glyphs_->usable()) glyphs_.reset();
      }
    }
    return glyphs_.get();
  }

  IDirect3DDevice9* device_;
  D3DXFONT_DESCW desc_;
  SpriteImpl* sprite_ = nullptr;
  bool glyphsTried_ = false;
  std::unique_ptr<GlyphCache> glyphs_;
  LONG cellHeight_;
  LONG advance_;
};

HRESULT CreateFont(IDirect3DDevice9* device, const D3DXFONT_DESCW& desc, ID3DXFont** out) {
  HRESULT hr = D3D_OK;
  // Cleared first, so every failure leaves the output null.
  if (out) *out = nullptr;
  const std::string face = plat::Utf16ToUtf8(desc.FaceName);
  if (TakeForced("D3DXCreateFont", &hr)) {
  } else if (!device || !out) {
    hr = D3DERR_INVALIDCALL;
  } else {
    auto* font = new FontImpl(device, desc);
    // A font whose sprite cannot be made is deleted without a DestroyFont entry.
    hr = font->Init();
    if (FAILED(hr))
      font->Discard();
    else
      *out = font;
  }
  // Journaled for every outcome, forced and invalid calls included.
  JournalCall(hr, "d3dx:CreateFont %d %u %u %s", int(desc.Height), unsigned(desc.Width), unsigned(desc.Weight),
              face.c_str());
  return hr;
}

D3DXFONT_DESCW Describe(INT height, UINT width, UINT weight, UINT mipLevels, BOOL italic, DWORD charSet,
                        DWORD precision, DWORD quality, DWORD pitchAndFamily, const std::u16string& face) {
  // Zero-initialised, so the face name, cut to 31 units, always ends in a terminator.
  D3DXFONT_DESCW d{};
  d.Height = height;
  d.Width = width;
  d.Weight = weight;
  d.MipLevels = mipLevels;
  d.Italic = italic;
  d.CharSet = BYTE(charSet);
  d.OutputPrecision = BYTE(precision);
  d.Quality = BYTE(quality);
  d.PitchAndFamily = BYTE(pitchAndFamily);
  const size_t n = std::min<size_t>(face.size(), LF_FACESIZE - 1);
  std::copy_n(face.data(), n, d.FaceName);
  return d;
}

}  // namespace
}  // namespace plat::d3dx::detail

HRESULT D3DXCreateFontW(IDirect3DDevice9* pDevice, INT Height, UINT Width, UINT Weight, UINT MipLevels, BOOL Italic,
                        DWORD CharSet, DWORD OutputPrecision, DWORD Quality, DWORD PitchAndFamily, LPCWSTR pFaceName,
                        ID3DXFont** ppFont) {
  using namespace plat::d3dx::detail;
  const std::u16string face = pFaceName ? std::u16string(pFaceName, plat::WLen(pFaceName)) : std::u16string();
  return CreateFont(pDevice,
                    Describe(Height, Width, Weight, MipLevels, Italic, CharSet, OutputPrecision, Quality,
                             PitchAndFamily, face),
                    ppFont);
}

HRESULT D3DXCreateFontA(IDirect3DDevice9* pDevice, INT Height, UINT Width, UINT Weight, UINT MipLevels, BOOL Italic,
                        DWORD CharSet, DWORD OutputPrecision, DWORD Quality, DWORD PitchAndFamily, LPCSTR pFaceName,
                        ID3DXFont** ppFont) {
  using namespace plat::d3dx::detail;
  const std::u16string face = pFaceName ? plat::Utf8ToUtf16(pFaceName) : std::u16string();
  return CreateFont(pDevice,
                    Describe(Height, Width, Weight, MipLevels, Italic, CharSet, OutputPrecision, Quality,
                             PitchAndFamily, face),
                    ppFont);
}

HRESULT D3DXCreateFontIndirectW(IDirect3DDevice9* pDevice, const D3DXFONT_DESCW* pDesc, ID3DXFont** ppFont) {
  if (!pDesc) {
    if (ppFont) *ppFont = nullptr;
    return D3DERR_INVALIDCALL;
  }
  D3DXFONT_DESCW desc = *pDesc;
  // Terminates the copy, since the caller's name need not be terminated.
  desc.FaceName[LF_FACESIZE - 1] = 0;
  return plat::d3dx::detail::CreateFont(pDevice, desc, ppFont);
}

HRESULT D3DXCreateFontIndirectA(IDirect3DDevice9* pDevice, const D3DXFONT_DESCA* pDesc, ID3DXFont** ppFont) {
  if (!pDesc) {
    if (ppFont) *ppFont = nullptr;
    return D3DERR_INVALIDCALL;
  }
  // Reads at most LF_FACESIZE bytes, since the caller's name need not be terminated; the copy adds
  // the terminator.
  const std::string face(pDesc->FaceName, strnlen(pDesc->FaceName, LF_FACESIZE));
  return D3DXCreateFontA(pDevice, pDesc->Height, pDesc->Width, pDesc->Weight, pDesc->MipLevels, pDesc->Italic,
                         pDesc->CharSet, pDesc->OutputPrecision, pDesc->Quality, pDesc->PitchAndFamily, face.c_str(),
                         ppFont);
}
