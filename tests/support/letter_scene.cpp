/*
 * Builds a BMF letter scene from D3DX text meshes and parses BMF bytes back into a scene. Each
 * letter becomes an object with its own header, vertex and 16-bit index blocks, all taking ids
 * from the writer's nextId. Every object uses the single white material with id 50.
 */
#include "support/letter_scene.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3dx9/d3dx9.h"
#include "support/bmf_writer.h"

namespace lettertest {

std::string LetterSceneBmf(IDirect3DDevice9* device, const std::string& alphabet, float extrusion, float pitch,
                           const std::vector<int>& fileOrder) {
  testsupport::BmfWriter w(1.f);
  bmf_material_block_s m{};
  m.id = 50;
  m.material.diffuse = {1, 1, 1, 1};
  m.material.ambient = {0.2f, 0.2f, 0.2f, 1};
  w.Material(m, {});
  std::vector<int> order = fileOrder;
  // With no fileOrder, the letters are written in alphabet order, 0 to n-1.
  if (order.empty())
    for (size_t i = 0; i < alphabet.size(); ++i) order.push_back(int(i));
  for (int i : order) {
    const char text[2] = {alphabet[size_t(i)], 0};
    ID3DXMesh* mesh = nullptr;
    EXPECT_EQ(D3DXCreateTextA(device, nullptr, text, 0.002f, extrusion, &mesh, nullptr, nullptr), D3D_OK) << text;
    // A failed text mesh is reported by a non-fatal expectation, and that letter is then left out
    // of the scene.
    if (!mesh) continue;
    // Each vertex is six floats, a position and a normal, which is why the header gives a 24-byte
    // stride.
    std::vector<float> verts(size_t(mesh->GetNumVertices()) * 6);
    std::vector<uint16_t> idx(size_t(mesh->GetNumFaces()) * 3);
    void* p = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_READONLY, &p);
    std::memcpy(verts.data(), p, verts.size() * 4);
    mesh->UnlockVertexBuffer();
    mesh->LockIndexBuffer(D3DLOCK_READONLY, &p);
    std::memcpy(idx.data(), p, idx.size() * 2);
    mesh->UnlockIndexBuffer();
    mesh->Release();
    // The box holds the minimum x, y, z and then the maximum x, y, z. It starts from opposite
    // extremes so that the first vertex sets both.
    float box[6] = {1e9f, 1e9f, 1e9f, -1e9f, -1e9f, -1e9f};
    for (size_t v = 0; v < verts.size(); v += 6) {
      // The shift uses the letter's alphabet index, not its place in the file order: with a pitch
      // of 1, letter 2 moves 2 units right wherever it is written.
      verts[v] += pitch * float(i);
      for (int k = 0; k < 3; ++k) {
        box[k] = std::min(box[k], verts[v + size_t(k)]);
        box[3 + k] = std::max(box[3 + k], verts[v + size_t(k)]);
      }
    }
    // The sphere is centred on the box with a fixed radius of 1.
    const float sphere[4] = {(box[0] + box[3]) / 2, (box[1] + box[4]) / 2, (box[2] + box[5]) / 2, 1.f};
    bmf_mesh_desc_s d{};
    d.header = w.nextId++;
    w.Raw(d.header, "header", testsupport::BmfWriter::MeshHeader(D3DFVF_XYZ | D3DFVF_NORMAL, 24, box, sphere));
    d.vertices = w.nextId++;
    w.Raw(d.vertices, "vertices", testsupport::BmfWriter::Floats(verts));
    d.idx16 = w.nextId++;
    w.Raw(d.idx16, "idx16", testsupport::BmfWriter::Shorts(idx));
    bmf_object_block_s o{};
    // Object ids start at 1, so letter i gets id i + 1.
    o.id = uint32_t(i + 1);
    o.scale = {1, 1, 1};
    o.main = d;
    w.Object(o, text, {50});
  }
  w.End();
  return w.Str();
}

bmf_scene_s ParseScene(const std::string& bytes, const char* fileName) {
  bmf_scene_s s;
  CIOMemory io(bytes.data(), uint32_t(bytes.size()));
  CBmfRead r;
  EXPECT_TRUE(r.Read(s, &io));
  // The file name is set after the read, so the read leaves it as it is.
  s.file_name = fileName;
  return s;
}

}  // namespace lettertest
