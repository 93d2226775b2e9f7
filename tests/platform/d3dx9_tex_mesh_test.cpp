// The headless D3DX textures and meshes: image files decoded into textures of real pixels, surface
// copies and BMP saving; memory-backed meshes with locks, attributes, clone, adjacency,
// optimisation, tangents, ray tests and DrawSubset through the device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/config.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/d3dx9/image.h"
#include "platform/journal.h"
#include "support/bmf_writer.h"
#include "support/d3d_params.h"
#include "support/log_capture.h"
#include "platform/text.h"

namespace {

namespace d3d = plat::d3d;

class TexMesh : public ::testing::Test {
 protected:
  // The journal is on from the start here, so every test can check d3dx entries; the device takes
  // its window from the windowed parameters.
  void SetUp() override {
    d3d::ResetConfiguration();
    d3d::RecordDrawCalls(true);
    plat::JournalEnable(true);
    plat::JournalClear();
    d3d9_ = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = testsupport::WindowedParams();
    ASSERT_EQ(d3d9_->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev_),
              D3D_OK);
  }
  // The journal is switched off first; an unreleased mesh fails the count, and a device Release
  // above 0 means a texture, surface or mesh still holds the device.
  void TearDown() override {
    plat::JournalEnable(false);
    EXPECT_EQ(plat::d3dx::LiveMeshes(), 0u);
    if (dev_) {
      EXPECT_EQ(dev_->Release(), 0u) << "a device object was leaked";
    }
    if (d3d9_) d3d9_->Release();
  }
  std::vector<std::string> Entries(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& e : plat::JournalEntries())
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }
  // A unit quad (two faces) in XYZ | TEX1 with attributes {a0, a1}.
  ID3DXMesh* Quad(DWORD a0, DWORD a1, DWORD options = D3DXMESH_MANAGED) {
    // Each vertex is x, y, z, u, v, with v = 1 at y = 0 and v = 0 at y = 1, so v falls as y grows.
    // Faces are (0, 1, 2) and (0, 2, 3) in 16-bit indices; face 0 takes attribute a0 and face 1
    // takes a1.
    ID3DXMesh* m = nullptr;
    EXPECT_EQ(D3DXCreateMeshFVF(2, 4, options, D3DFVF_XYZ | D3DFVF_TEX1, dev_, &m), D3D_OK);
    const float v[4][5] = {{0, 0, 0, 0, 1}, {1, 0, 0, 1, 1}, {1, 1, 0, 1, 0}, {0, 1, 0, 0, 0}};
    void* p = nullptr;
    m->LockVertexBuffer(0, &p);
    std::memcpy(p, v, sizeof v);
    m->UnlockVertexBuffer();
    const WORD idx[6] = {0, 1, 2, 0, 2, 3};
    m->LockIndexBuffer(0, &p);
    std::memcpy(p, idx, sizeof idx);
    m->UnlockIndexBuffer();
    DWORD* a = nullptr;
    m->LockAttributeBuffer(0, &a);
    a[0] = a0;
    a[1] = a1;
    m->UnlockAttributeBuffer();
    return m;
  }
  IDirect3D9* d3d9_ = nullptr;
  IDirect3DDevice9* dev_ = nullptr;
  testsupport::TempDir dir_;
};

// GetSurfaceLevel adds a surface reference, released here before the colour is returned.
D3DCOLOR Pixel(IDirect3DTexture9* t, UINT level, UINT x, UINT y) {
  IDirect3DSurface9* s = nullptr;
  t->GetSurfaceLevel(level, &s);
  D3DCOLOR c = 0;
  d3d::ReadSurfacePixel(s, x, y, &c);
  s->Release();
  return c;
}

TEST_F(TexMesh, ImageInformationOfEveryKind) {
  // Six by two pixels of one opaque colour, written out in each file format below.
  const std::vector<uint32_t> px(6 * 2, 0xFF102030);
  struct Case {
    std::string bytes;
    D3DFORMAT format;
    D3DXIMAGE_FILEFORMAT kind;
    D3DRESOURCETYPE type;
  };
  // PNG without alpha, JPEG and 32-bit BMP report X8R8G8B8, while alpha PNG, TGA and DDS report
  // A8R8G8B8. The DXT1 row keeps only 128 header bytes plus the top level's blocks: 8 × 4 pixels
  // is 2 × 1 blocks of 8 bytes.
  const Case cases[] = {
      {testsupport::WritePng(6, 2, px, false), D3DFMT_X8R8G8B8, D3DXIFF_PNG, D3DRTYPE_TEXTURE},
      {testsupport::WritePng(6, 2, px, true), D3DFMT_A8R8G8B8, D3DXIFF_PNG, D3DRTYPE_TEXTURE},
      {testsupport::WriteJpeg(6, 2, px), D3DFMT_X8R8G8B8, D3DXIFF_JPG, D3DRTYPE_TEXTURE},
      {testsupport::WriteBmp32(6, 2, px), D3DFMT_X8R8G8B8, D3DXIFF_BMP, D3DRTYPE_TEXTURE},
      {testsupport::WriteTga32(6, 2, px), D3DFMT_A8R8G8B8, D3DXIFF_TGA, D3DRTYPE_TEXTURE},
      {testsupport::WriteDds(6, 2, px), D3DFMT_A8R8G8B8, D3DXIFF_DDS, D3DRTYPE_TEXTURE},
      {testsupport::WriteDds(6, 2, px, true), D3DFMT_A8R8G8B8, D3DXIFF_DDS, D3DRTYPE_CUBETEXTURE},
      {testsupport::WriteDds(8, 4, std::vector<uint32_t>(16, 0), false, D3DFMT_DXT1).substr(0, 128 + 8 * 2 * 1),
       D3DFMT_DXT1, D3DXIFF_DDS, D3DRTYPE_TEXTURE},
  };
  for (const Case& c : cases) {
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(c.bytes.data(), UINT(c.bytes.size()), &info), D3D_OK) << int(c.kind);
    EXPECT_EQ(info.Format, c.format) << int(c.kind);
    EXPECT_EQ(info.ImageFileFormat, c.kind);
    EXPECT_EQ(info.ResourceType, c.type);
    EXPECT_EQ(info.Width, c.format == D3DFMT_DXT1 ? 8u : 6u);
  }
  // Damaged files are refused, none read past its end.
  const std::string bmp = testsupport::WriteBmp32(6, 2, px);
  // Two cuts fall within the headers and one is a byte short of the end; each must fail with
  // INVALIDDATA rather than read beyond cut bytes.
  for (size_t cut : {size_t(10), size_t(40), bmp.size() - 1}) {
    D3DXIMAGE_INFO info{};
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(bmp.data(), UINT(cut), &info), D3DXERR_INVALIDDATA) << cut;
  }
  // A run-length TGA whose header claims far more pixels than its bytes can hold.
  std::string rle = testsupport::WriteTga32(4096, 4096, {}).substr(0, 18) + std::string(100, '\x7f');
  // Byte 2 is the TGA image-type field, set to the run-length kind; 100 bytes cannot expand to
  // 4096 × 4096 pixels. info is null, so the call must fail without writing any information.
  rle[2] = 10;
  EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(rle.data(), UINT(rle.size()), nullptr), D3DXERR_INVALIDDATA);
  const std::string tga = testsupport::WriteTga32(6, 2, px);
  plat::d3dx::DecodedImage img;
  // A TGA four bytes short of complete fails the same way.
  EXPECT_EQ(plat::d3dx::DecodeImage(tga.data(), tga.size() - 4, true, &img), D3DXERR_INVALIDDATA);
}

TEST_F(TexMesh, TexturesFromFilesHaveTheirPixelsColourKeyAndMipChain) {
  std::vector<uint32_t> px(4 * 4, 0xFFFF0000);
  // Index 5 is x = 1, y = 1 in the 4-wide image, the pixel read back as keyed out below.
  px[5] = 0xFF00FF00;  // the key colour
  const std::string file = dir_.Write("k.tga", testsupport::WriteTga32(4, 4, px));
  IDirect3DTexture9* t = nullptr;
  // D3DX_DEFAULT for size and levels gives the full chain 4, 2, 1, three levels; pixels equal to
  // the colour key become 0.
  ASSERT_EQ(D3DXCreateTextureFromFileExW(dev_, plat::W(file).c_str(), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                         D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0xFF00FF00,
                                         nullptr, nullptr, &t),
            D3D_OK);
  EXPECT_EQ(t->GetLevelCount(), 3u);
  EXPECT_EQ(Pixel(t, 0, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(Pixel(t, 0, 1, 1), 0u);  // keyed out
  // Level 1 averages 2 x 2: one of the four pixels is transparent black.
  const D3DCOLOR avg = Pixel(t, 1, 0, 0);
  // Worked: alphas 255, 255, 255 and 0 average to 765 / 4 = 191.25, kept as 0xBF.
  EXPECT_EQ(avg >> 24, 0xBFu);
  EXPECT_EQ(Entries("d3dx:CreateTextureFromFile").size(), 1u);
  t->Release();
  // A file that is not there fails and leaves no texture.
  t = reinterpret_cast<IDirect3DTexture9*>(1);
  // t was preset to non-null so the check shows a failed load writes null.
  EXPECT_TRUE(FAILED(D3DXCreateTextureFromFileW(dev_, u"/nowhere/x.png", &t)));
  EXPECT_EQ(t, nullptr);
}

TEST_F(TexMesh, SurfaceCopyScalesAndSavedBmpReadsBack) {
  IDirect3DTexture9 *a = nullptr, *b = nullptr;
  ASSERT_EQ(D3DXCreateTexture(dev_, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &a), D3D_OK);
  ASSERT_EQ(D3DXCreateTexture(dev_, 2, 2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &b), D3D_OK);
  D3DLOCKED_RECT lr{};
  a->LockRect(0, &lr, nullptr, 0);
  // Rows start Pitch bytes apart; the left two columns get one colour and the right two white.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = x < 2 ? 0xFF0000FF : 0xFFFFFFFF;
  a->UnlockRect(0);
  IDirect3DSurface9 *sa = nullptr, *sb = nullptr;
  a->GetSurfaceLevel(0, &sa);
  b->GetSurfaceLevel(0, &sb);
  // A box filter halves 4 × 4 to 2 × 2, each output pixel averaging one 2 × 2 block of a single
  // colour: x = 0 keeps the left colour and x = 1 is white. The X8R8G8B8 target's alpha byte is
  // masked off in the checks.
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(sb, nullptr, nullptr, sa, nullptr, nullptr, D3DX_FILTER_BOX, 0), D3D_OK);
  EXPECT_EQ(Pixel(b, 0, 0, 1) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(Pixel(b, 0, 1, 0) & 0xFFFFFF, 0xFFFFFFu);
  const std::string path = dir_.File("s.bmp");
  // The A8R8G8B8 surface decodes back as 24-bit R8G8B8, unpacked at 4 bytes per pixel with alpha
  // read as 0xFF, so pixel 3 at byte 12 is in the white half.
  ASSERT_EQ(D3DXSaveSurfaceToFileW(plat::W(path).c_str(), D3DXIFF_BMP, sa, nullptr, nullptr), D3D_OK);
  const std::string bytes = testsupport::ReadFile(path);
  plat::d3dx::DecodedImage img;
  ASSERT_EQ(plat::d3dx::DecodeImage(bytes.data(), bytes.size(), true, &img), D3D_OK);
  EXPECT_EQ(img.info.Format, D3DFMT_R8G8B8);
  DWORD p0, p3;
  std::memcpy(&p0, img.bits.data(), 4);
  std::memcpy(&p3, img.bits.data() + 12, 4);
  EXPECT_EQ(p0, 0xFF0000FFu);
  EXPECT_EQ(p3, 0xFFFFFFFFu);
  // A path into a missing directory is refused.
  EXPECT_EQ(D3DXSaveSurfaceToFileW(u"/no/such/dir/x.bmp", D3DXIFF_BMP, sa, nullptr, nullptr), D3DERR_INVALIDCALL);
  sa->Release();
  sb->Release();
  a->Release();
  b->Release();
}

TEST_F(TexMesh, DrawSubsetDrawsTheFacesOfOneAttributeThroughTheDevice) {
  // Face 0 has attribute 1 and face 1 attribute 0.
  ID3DXMesh* m = Quad(1, 0);
  ASSERT_EQ(dev_->BeginScene(), D3D_OK);
  d3d::ClearDrawCalls(dev_);
  // Subset 0 is face 1 alone, starting at index 3; subset 1 is face 0 at index 0. Each drawn
  // subset is journaled with its face count.
  EXPECT_EQ(m->DrawSubset(0), D3D_OK);
  EXPECT_EQ(m->DrawSubset(1), D3D_OK);
  EXPECT_EQ(m->DrawSubset(7), D3D_OK);  // no face: nothing drawn
  dev_->EndScene();
  const auto calls = d3d::DrawCalls(dev_);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].startIndex, 3u);
  EXPECT_EQ(calls[0].primitiveCount, 1u);
  EXPECT_TRUE(calls[0].internal);
  EXPECT_EQ(calls[1].startIndex, 0u);
  EXPECT_EQ(Entries("d3dx:Mesh.DrawSubset"),
            (std::vector<std::string>{"d3dx:Mesh.DrawSubset 0 faces=1", "d3dx:Mesh.DrawSubset 1 faces=1",
                                      "d3dx:Mesh.DrawSubset 7 faces=0"}));
  // Outside a scene the device refuses the draw and DrawSubset says so.
  EXPECT_EQ(m->DrawSubset(0), D3DERR_INVALIDCALL);
  m->Release();
}

TEST_F(TexMesh, OptimiseSortsByAttributeAndCompactsVertices) {
  ID3DXMesh* m = nullptr;
  ASSERT_EQ(D3DXCreateMeshFVF(2, 6, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, dev_, &m), D3D_OK);
  void* p = nullptr;
  m->LockVertexBuffer(0, &p);
  // Each vertex's x equals its index, so positions show where a vertex moved during optimisation.
  for (int i = 0; i < 6; ++i) static_cast<float*>(p)[3 * i] = float(i);
  m->UnlockVertexBuffer();
  const WORD idx[6] = {5, 4, 3, 0, 1, 3};  // vertex 2 unused
  m->LockIndexBuffer(0, &p);
  std::memcpy(p, idx, sizeof idx);
  m->UnlockIndexBuffer();
  DWORD* a = nullptr;
  m->LockAttributeBuffer(0, &a);
  // Face 0 takes attribute 3 and face 1 attribute 1, so the attribute sort must swap them.
  a[0] = 3;
  a[1] = 1;
  m->UnlockAttributeBuffer();
  std::vector<DWORD> adj(6);
  // With null point reps each vertex stands for itself, and the two faces meet only at vertex 3.
  ASSERT_EQ(m->ConvertPointRepsToAdjacency(nullptr, adj.data()), D3D_OK);
  EXPECT_EQ(adj, std::vector<DWORD>(6, 0xFFFFFFFF));  // no edge runs both ways
  std::vector<DWORD> remap(2);
  // Attribute sort puts old face 1 first, so remap lists each new face's old face: {1, 0}.
  // Compaction drops the unused vertex 2, leaving 5, and renumbers in first-use order: new face 0
  // is old (0, 1, 3), now (0, 1, 2), so new vertex 2 is old vertex 3 with x = 3.
  ASSERT_EQ(m->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE, adj.data(),
                               nullptr, remap.data(), nullptr),
            D3D_OK);
  EXPECT_EQ(m->GetNumVertices(), 5u);
  EXPECT_EQ(remap, (std::vector<DWORD>{1, 0}));
  DWORD n = 0;
  m->GetAttributeTable(nullptr, &n);
  ASSERT_EQ(n, 2u);
  std::vector<D3DXATTRIBUTERANGE> table(n);
  m->GetAttributeTable(table.data(), &n);
  // One range per attribute in ascending order: attribute 1 covers face 0 and attribute 3 starts
  // at face 1.
  EXPECT_EQ(table[0].AttribId, 1u);
  EXPECT_EQ(table[1].AttribId, 3u);
  EXPECT_EQ(table[1].FaceStart, 1u);
  m->LockIndexBuffer(D3DLOCK_READONLY, &p);
  EXPECT_EQ(static_cast<WORD*>(p)[0], 0);  // renumbered in first-use order
  m->UnlockIndexBuffer();
  m->LockVertexBuffer(D3DLOCK_READONLY, &p);
  EXPECT_FLOAT_EQ(static_cast<float*>(p)[0], 0.f);   // old vertex 0 first (face 1 moved to the front)
  EXPECT_FLOAT_EQ(static_cast<float*>(p)[3 * 2], 3.f);
  m->UnlockVertexBuffer();
  m->Release();
}

TEST_F(TexMesh, AdjacencyFromPositionsAndPointReps) {
  // Two faces over a shared edge whose vertices are duplicated (same positions).
  ID3DXMesh* m = nullptr;
  ASSERT_EQ(D3DXCreateMeshFVF(2, 6, D3DXMESH_MANAGED, D3DFVF_XYZ, dev_, &m), D3D_OK);
  const float v[6][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  void* p = nullptr;
  m->LockVertexBuffer(0, &p);
  std::memcpy(p, v, sizeof v);
  m->UnlockVertexBuffer();
  const WORD idx[6] = {0, 1, 2, 3, 4, 5};
  m->LockIndexBuffer(0, &p);
  std::memcpy(p, idx, sizeof idx);
  m->UnlockIndexBuffer();
  std::vector<DWORD> byIndex(6), byPosition(6), reps(6);
  // By index the faces share no edge, since the shared corners are distinct vertices.
  m->ConvertPointRepsToAdjacency(nullptr, byIndex.data());
  EXPECT_EQ(byIndex, std::vector<DWORD>(6, 0xFFFFFFFF));
  // Within the epsilon, vertices 3 and 5 match 1 and 2; face 0's edges are (0,1), (1,2), (2,0), so
  // entry 1 names face 1, and face 1's third edge (5, 3) gives entry 5 = face 0.
  m->GenerateAdjacency(0.0001f, byPosition.data());
  EXPECT_EQ(byPosition[1], 1u);  // face 0's edge (1, 2) lies against face 1
  EXPECT_EQ(byPosition[5], 0u);
  // Each duplicate is represented by the lower index at its position: 3 → 1 and 5 → 2.
  m->ConvertAdjacencyToPointReps(byPosition.data(), reps.data());
  EXPECT_EQ(reps, (std::vector<DWORD>{0, 1, 2, 1, 4, 2}));
  m->Release();
}

TEST_F(TexMesh, CloneToTheTangentLayoutComputesTangentsAndRayHits) {
  ID3DXMesh* m = Quad(0, 0);
  // Offsets 0, 12, 24, 36 and 48 plus an 8-byte FLOAT2 make 56 bytes per vertex; a layout with
  // tangent and binormal elements has no FVF code, so GetFVF gives 0.
  const D3DVERTEXELEMENT9 decl[] = {
      {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
      {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
      {0, 24, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TANGENT, 0},
      {0, 36, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BINORMAL, 0},
      {0, 48, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
      D3DDECL_END()};
  ID3DXMesh* c = nullptr;
  ASSERT_EQ(m->CloneMesh(0, decl, dev_, &c), D3D_OK);
  EXPECT_EQ(c->GetNumBytesPerVertex(), 56u);
  EXPECT_EQ(c->GetFVF(), 0u);
  ASSERT_EQ(D3DXComputeTangent(c, 0, 0, 0, 0, nullptr), D3D_OK);
  void* p = nullptr;
  c->LockVertexBuffer(D3DLOCK_READONLY, &p);
  // Vertex 2 is (1, 1, 0) with u = 1, v = 0; counted in floats, position is at 0, normal at 3,
  // tangent at 6, binormal at 9 and texture coordinates at 12.
  const float* v2 = reinterpret_cast<float*>(static_cast<BYTE*>(p) + 2 * 56);
  EXPECT_FLOAT_EQ(v2[0], 1.f);   // position kept
  EXPECT_FLOAT_EQ(v2[12], 1.f);  // u kept
  EXPECT_NEAR(v2[6], 1.f, 1e-5f);    // tangent along +x (u grows with x)
  EXPECT_NEAR(v2[10], -1.f, 1e-5f);  // binormal along -y (v falls as y grows)
  c->UnlockVertexBuffer();
  BOOL hit = FALSE;
  // face is preset to 9 so a written 0 shows.
  DWORD face = 9, hits = 0;
  float dist = 0;
  // The ray starts 2 units before the z = 0 quad and points along +z, so dist is 2; the point
  // (0.75, 0.25) has x > y and lies in face 0, (0, 1, 2).
  const D3DXVECTOR3 from(0.75f, 0.25f, -2.f), dir(0, 0, 1);
  ASSERT_EQ(D3DXIntersect(c, &from, &dir, &hit, &face, nullptr, nullptr, &dist, nullptr, &hits), D3D_OK);
  EXPECT_TRUE(hit);
  EXPECT_EQ(face, 0u);
  EXPECT_FLOAT_EQ(dist, 2.f);
  c->Release();
  m->Release();
  // Creation refuses what no mesh can be.
  ID3DXMesh* none = nullptr;
  // Zero faces are refused, and without D3DXMESH_32BIT the indices are 16-bit, so 70000 vertices
  // cannot be addressed.
  EXPECT_EQ(D3DXCreateMeshFVF(0, 3, 0, D3DFVF_XYZ, dev_, &none), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXCreateMeshFVF(1, 70000, 0, D3DFVF_XYZ, dev_, &none), D3DERR_INVALIDCALL);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
