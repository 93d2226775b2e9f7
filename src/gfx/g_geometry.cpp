/*
 * Builds orientation matrices from a direction, moves bounding spheres and boxes through a matrix,
 * and runs contact tests: a moving sphere against collision triangles, and a ray against a mesh.
 * The contact test keeps its running nearest distance in the caller's contact record, and each
 * accepted triangle must lie nearer than the last. Nothing here holds state between calls.
 */
#include "gfx/g_geometry.h"

#include <cmath>

namespace {

// x, y and z become the first three rows and t the fourth, so with D3DX row vectors a point p maps
// to p.x*x + p.y*y + p.z*z + t.
D3DXMATRIX* Rows(D3DXMATRIX* out, const D3DXVECTOR3& x, const D3DXVECTOR3& y, const D3DXVECTOR3& z,
                 const D3DXVECTOR3& t) {
  *out = D3DXMATRIX(x.x, x.y, x.z, 0.f, y.x, y.y, y.z, 0.f, z.x, z.y, z.z, 0.f, t.x, t.y, t.z, 1.f);
  return out;
}

// The cross products of the edge with each point's offset point the same way when p and q share a
// side of line r–s. A point on the line gives a zero cross and so counts as inside. Example:
// r=(0,0,0), s=(1,0,0), q=(0,1,0), p=(0,-1,0) gives c1=(0,0,1), c2=(0,0,-1), dot -1, false.
bool SameSide(const D3DXVECTOR3& p, const D3DXVECTOR3& q, const D3DXVECTOR3& r, const D3DXVECTOR3& s) {
  const D3DXVECTOR3 edge = s - r, toQ = q - r, toP = p - r;
  D3DXVECTOR3 c1, c2;
  D3DXVec3Cross(&c1, &edge, &toQ);
  D3DXVec3Cross(&c2, &edge, &toP);
  return D3DXVec3Dot(&c1, &c2) >= 0.f;
}

}  // namespace

// ---- bounding records ------------------------------------------------------------------------------

void bounding_s::TransformSphere(const bounding_s* source, float radius, const D3DXMATRIX* matrix) {
  // The new radius is the length of a one-radius +x offset after the transform, so a uniform scale
  // of 2 doubles it.
  const D3DXVECTOR3 centre = source->vObjectCenter;
  const D3DXVECTOR3 edge(centre.x + radius, centre.y, centre.z);
  D3DXVECTOR3 c, e;
  D3DXVec3TransformCoord(&c, &centre, matrix);
  D3DXVec3TransformCoord(&e, &edge, matrix);
  const D3DXVECTOR3 d = e - c;
  vObjectCenter = c;
  fObjectRadius = D3DXVec3Length(&d);
}

void bounding_s::TransformBox(const bounding_s* source, const D3DXMATRIX* matrix) {
  D3DXVECTOR3 corners[8];
  for (int i = 0; i < 8; ++i) D3DXVec3TransformCoord(&corners[i], &source->vBBoxCorners[i], matrix);
  D3DXVECTOR3 mn = corners[0], mx = corners[0];
  for (int i = 1; i < 8; ++i) {
    const D3DXVECTOR3& p = corners[i];
    if (p.x < mn.x) mn.x = p.x;
    if (p.y < mn.y) mn.y = p.y;
    if (p.z < mn.z) mn.z = p.z;
    if (p.x > mx.x) mx.x = p.x;
    if (p.y > mx.y) mx.y = p.y;
    if (p.z > mx.z) mx.z = p.z;
  }
  // The transformed corners are kept, so a later transform starts from them rather than from the
  // enlarged min/max box.
  for (int i = 0; i < 8; ++i) vBBoxCorners[i] = corners[i];
  vBBoxMin = mn;
  vBBoxMax = mx;
  vBBoxSize = mx - mn;
}

// The bits are tested in order 1 to 32, and the first set bit whose test holds is returned. The
// result is 0 when none holds or the mask is 0. Example: mask 1, c.x=0, r=1, vBBoxMin.x=0 gives -1
// < 0, so 1.
int bounding_s::TestSphereSides(int mask, const D3DXVECTOR3& c, float r) const {
  if ((mask & 1) && c.x - r < vBBoxMin.x) return 1;
  if ((mask & 2) && c.x + r > vBBoxMax.x) return 2;
  if ((mask & 4) && c.y - r < vBBoxMin.y) return 4;
  if ((mask & 8) && c.y + r > vBBoxMax.y) return 8;
  if ((mask & 16) && c.z + r < vBBoxMin.z) return 16;
  if ((mask & 32) && c.z - r > vBBoxMax.z) return 32;
  return 0;
}

// ---- orientations ----------------------------------------------------------------------------------

D3DXMATRIX* G_MatrixFromDirection(D3DXMATRIX* out, const D3DXVECTOR3* direction) {
  const D3DXVECTOR3 d = *direction;
  if (d.x + d.y + d.z == 0.f || (d.x == 0.f && d.y == 1.f && d.z == 0.f)) return D3DXMatrixIdentity(out);
  const D3DXVECTOR3 up(0.f, 1.f, 0.f);
  D3DXVECTOR3 x, y, z;
  D3DXVec3Normalize(&z, &d);
  D3DXVec3Cross(&x, &up, &z);
  // Straight down (or any other vertical direction) has no horizontal x axis: the rows would be zero
  // and collapse whatever the matrix is applied to.
  if (x.x == 0.f && x.y == 0.f && x.z == 0.f) return D3DXMatrixIdentity(out);
  D3DXVec3Normalize(&x, &x);
  // z and x are unit and perpendicular, so y is already near unit; the normalise only trims
  // rounding.
  D3DXVec3Cross(&y, &z, &x);
  D3DXVec3Normalize(&y, &y);
  return Rows(out, x, y, z, D3DXVECTOR3(0.f, 0.f, 0.f));
}

D3DXMATRIX* G_MatrixFromDirectionUp(D3DXMATRIX* out, D3DXVECTOR3* direction, const D3DXVECTOR3* position,
                                    const D3DXVECTOR3* up) {
  D3DXVECTOR3& d = *direction;
  const double nudge = static_cast<double>(0.0001f);
  if (up->x == d.x && up->y == d.y && up->z == d.z) d.y = static_cast<float>(d.y + nudge);
  if (d.x + d.y + d.z == 0.f) return D3DXMatrixIdentity(out);
  if (d.y == d.x) d.x = static_cast<float>(d.x - nudge);
  if (d.y == d.z) d.z = static_cast<float>(d.z - nudge);
  if (d.z == d.x) d.x = static_cast<float>(d.x - nudge);
  D3DXVECTOR3 x, y, z;
  D3DXVec3Normalize(&z, &d);
  D3DXVec3Cross(&x, up, &z);
  D3DXVec3Normalize(&x, &x);
  D3DXVec3Cross(&y, &z, &x);
  D3DXVec3Normalize(&y, &y);
  return Rows(out, x, y, z, *position);
}

// ---- contacts --------------------------------------------------------------------------------------

bool G_PointInTriangle(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
  return SameSide(p, a, b, c) && SameSide(p, b, a, c) && SameSide(p, c, a, b);
}

bool G_CollideSphereTriList(const D3DXVECTOR3& centre, float radius, D3DXVECTOR3* direction,
                            const coll_tri_list_s* list, coll_contact_s* contact) {
  // The direction is normalised and distance set to the radius before the list is checked, so both
  // are written even on early false.
  D3DXVec3Normalize(direction, direction);
  // Starting at the radius admits only planes within reach; each hit lowers it, so later triangles
  // must be strictly nearer and ties keep the earlier one.
  contact->distance = radius;
  bool hit = false;
  if (!list || list->count == 0 || !list->tris) return false;
  for (uint32_t i = 0; i < list->count; ++i) {
    const coll_tri_s& t = list->tris[i];
    // Only triangles facing against the motion pass; a NaN dot also fails.
    if (!(D3DXVec3Dot(&t.normal, direction) < 0.f)) continue;
    // A segment from the centre one radius along the negative normal, whose plane crossing is the
    // perpendicular foot.
    const D3DXVECTOR3 far = centre - radius * t.normal;
    D3DXVECTOR3 p;
    if (!D3DXPlaneIntersectLine(&p, &t.plane, &centre, &far)) continue;
    const D3DXVECTOR3 toP = p - centre;
    const float d = D3DXVec3Length(&toP);
    if (!(d < contact->distance)) continue;
    if (!G_PointInTriangle(p, t.a, t.b, t.c)) continue;
    contact->a = t.a;
    contact->b = t.b;
    contact->c = t.c;
    contact->distance = d;
    contact->point = p;
    contact->normal = t.normal;
    hit = true;
  }
  return hit;
}

bool G_MeshRayIntersect(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, ID3DXMesh* mesh,
                        const D3DXMATRIX* world) {
  if (!mesh) return false;
  D3DXMATRIX inverse;
  // The inverse carries the world-space ray into the mesh's own space, where D3DXIntersect tests
  // it.
  if (!world || !D3DXMatrixInverse(&inverse, nullptr, world)) return false;
  D3DXVECTOR3 o, d;
  D3DXVec3TransformCoord(&o, &origin, &inverse);
  D3DXVec3TransformNormal(&d, &direction, &inverse);
  BOOL hit = FALSE;
  DWORD face = 0;
  float u = 0.f, v = 0.f, dist = 0.f;
  // Only whether anything was hit is returned; face, barycentrics and distance are dropped.
  if (FAILED(D3DXIntersect(mesh, &o, &d, &hit, &face, &u, &v, &dist, nullptr, nullptr))) return false;
  return hit != FALSE;
}
