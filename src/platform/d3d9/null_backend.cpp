// The back end of a headless device (ENGINE_VIDEO=null, or no OpenGL here): it draws nothing,
// holds no surface's pixels (the stand-in's memory is every surface's truth) and accepts every
// shader the effect loader's own checks let through, so a headless run is decided by the
// stand-in alone.
#include "platform/d3d9/backend.h"

namespace plat::d3d::detail {
namespace {

class NullBackend final : public Backend {
 public:
  bool DrawsPixels() const override { return false; }
  bool OwnsPixels(const SurfaceImpl*) const override { return false; }
  bool CheckShader(std::string_view, const std::string&, ShaderStage, std::string*) override { return true; }
  void Reset() override {}
  void Clear(const std::vector<RECT>&, DWORD, D3DCOLOR, float, DWORD) override {}
  void Draw(const DrawRequest&) override {}
  void Present() override {}
  void ReadBack(SurfaceImpl*) override {}
  void StretchRect(SurfaceImpl*, const RECT&, SurfaceImpl*, const RECT&, D3DTEXTUREFILTERTYPE) override {}
  void ColorFill(SurfaceImpl*, const RECT&, D3DCOLOR) override {}
  void Upload(SurfaceImpl*, const RECT&, SurfaceImpl*, LONG, LONG) override {}
};

}  // namespace

std::unique_ptr<Backend> CreateNullBackend() { return std::make_unique<NullBackend>(); }

}  // namespace plat::d3d::detail
