// Small pieces of 3D geometry shared by meshes, the render queue, particles and game objects: the
// orientation builders, the moving-sphere contact test against a mesh's collision triangles and the
// ray test of a mesh. The bounding record and the triangle list themselves live with the scene
// meshes (gs_scene.h).
//
// Main thread only; nothing here allocates.
#pragma once
#include "platform/d3dx9/d3dx9math.h"
#include "platform/d3dx9/d3dx9mesh.h"
#include "gfx/gs_scene.h"

// Orientation whose third row is the unit direction and whose x axis lies in the horizontal plane.
// Identity when the components sum to 0 (so (1, -1, 0) too), for (0, 1, 0), and for any other
// direction along the y axis (no horizontal x axis exists there).
D3DXMATRIX* G_MatrixFromDirection(D3DXMATRIX* out, const D3DXVECTOR3* direction);
// Orientation with the given up vector, translated to the position. Nudges the caller's direction
// in place (by 0.0001) where it equals up or has two equal components; identity (without the
// position) when the components sum to 0.
D3DXMATRIX* G_MatrixFromDirectionUp(D3DXMATRIX* out, D3DXVECTOR3* direction, const D3DXVECTOR3* position,
                                    const D3DXVECTOR3* up);

// Where a moving sphere met a triangle list.
struct coll_contact_s {
  D3DXVECTOR3 a, b, c;   // the hit triangle's corners
  float distance;        // from the sphere's centre to the contact point
  D3DXVECTOR3 point;     // the contact point
  D3DXVECTOR3 normal;    // the hit triangle's normal
};

// True when p lies inside the triangle or on its edges (p taken to lie in the triangle's plane). A
// degenerate triangle accepts every point; a NaN rejects.
bool G_PointInTriangle(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c);
// The nearest triangle facing against the motion whose plane passes within the radius of the centre
// and whose perpendicular foot from the centre lies inside it. The direction is normalised in place;
// the contact's distance is always written (the radius when nothing was hit).
bool G_CollideSphereTriList(const D3DXVECTOR3& centre, float radius, D3DXVECTOR3* direction,
                            const coll_tri_list_s* list, coll_contact_s* contact);
// True when the ray (in world space) hits the mesh placed by the world matrix: the ray is taken into
// the mesh's space by the inverse of the world (the origin as a point, the direction as a normal, not
// normalised again). False without a mesh or world, or with a world matrix that cannot be inverted.
bool G_MeshRayIntersect(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, ID3DXMesh* mesh,
                        const D3DXMATRIX* world);
inline bool G_MeshRayIntersect(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, ID3DXMesh* mesh,
                               const D3DXMATRIX& world) {
  return G_MeshRayIntersect(origin, direction, mesh, &world);
}
