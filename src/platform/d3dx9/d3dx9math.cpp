/*
 * Implements vector, matrix, quaternion, plane and colour arithmetic on the D3DX types, using row
 * vectors throughout, so a point is transformed as v * M and M1 * M2 applies M1 first. Product,
 * RowTimes and Invert are the shared kernels: matrix operators, transforms, determinant and
 * inverse all route through them. WorldViewProjection builds the combined matrix that Project and
 * Unproject use. Almost every public function takes an output pointer and returns it, or returns
 * nullptr without writing when any required pointer is null, so calls can be chained. Scalar
 * queries return 0 on null input instead.
 */
#include "platform/d3dx9/d3dx9math.h"

#include <algorithm>
#include <cmath>

namespace {

// 4x4 product of row-vector matrices, safe when `out` is one of the inputs.
D3DXMATRIX Product(const D3DMATRIX& a, const D3DMATRIX& b) {
  // Entry (i, j) is row i of a dotted with column j of b, so v * (world * view) equals (v * world)
  // * view.
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}

// Row vector (x, y, z, w) times M.
D3DXVECTOR4 RowTimes(FLOAT x, FLOAT y, FLOAT z, FLOAT w, const D3DMATRIX& m) {
  // The fourth row (_41.._44) is scaled by w, so callers pass w = 1 to pick up a matrix's
  // translation and w = 0 to ignore it.
  return {x * m._11 + y * m._21 + z * m._31 + w * m._41, x * m._12 + y * m._22 + z * m._32 + w * m._42,
          x * m._13 + y * m._23 + z * m._33 + w * m._43, x * m._14 + y * m._24 + z * m._34 + w * m._44};
}

// Cofactor expansion in double precision; `inverse` may be NULL.
double Invert(const D3DMATRIX& m, double inverse[16]) {
  double a[16];
  // Flattens row-major: element (row, col) goes to a[4 * row + col], so a[0..3] is the first row.
  for (int i = 0; i < 16; ++i) a[i] = m.m[i / 4][i % 4];
  double inv[16];
  // inv collects the adjugate: each entry is a signed 3x3 minor stored transposed, e.g. inv[4] is
  // the cofactor of a[1] (row 0, column 1). Dividing by the determinant then gives the inverse
  // directly.
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
           a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
            a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
           a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
           a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
           a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
           a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
            a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
            a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  // Expands along the first row, reusing the cofactors already in inv[0], inv[4], inv[8] and
  // inv[12]. For diag(2, 2, 2, 2), inv[0] = 8 and det = 2 * 8 = 16, so each diagonal of the
  // inverse is 8 / 16 = 0.5.
  const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  // A singular matrix leaves `inverse` unwritten, so callers must test the returned determinant
  // before reading it.
  if (inverse && det != 0.0)
    for (int i = 0; i < 16; ++i) inverse[i] = inv[i] / det;
  return det;
}

// Starts from identity and right-multiplies world, then view, then proj, skipping any null one;
// with all three null the result is the identity.
D3DXMATRIX WorldViewProjection(const D3DXMATRIX* proj, const D3DXMATRIX* view, const D3DXMATRIX* world) {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  if (world) m = Product(m, *world);
  if (view) m = Product(m, *view);
  if (proj) m = Product(m, *proj);
  return m;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------------------------

D3DXMATRIX::D3DXMATRIX(const FLOAT* p) : D3DMATRIX{} {
  // Reads 16 floats in row order starting at _11. A null p keeps the value-initialised base.
  if (p) std::copy_n(p, 16, &_11);
}

D3DXMATRIX::D3DXMATRIX(FLOAT f11, FLOAT f12, FLOAT f13, FLOAT f14, FLOAT f21, FLOAT f22, FLOAT f23, FLOAT f24,
                       FLOAT f31, FLOAT f32, FLOAT f33, FLOAT f34, FLOAT f41, FLOAT f42, FLOAT f43, FLOAT f44)
    : D3DMATRIX{} {
  // Comma-separated assignments, one matrix row per line.
  _11 = f11, _12 = f12, _13 = f13, _14 = f14;
  _21 = f21, _22 = f22, _23 = f23, _24 = f24;
  _31 = f31, _32 = f32, _33 = f33, _34 = f34;
  _41 = f41, _42 = f42, _43 = f43, _44 = f44;
}

// Product builds its result in a local, so reading *this as the left operand while overwriting it
// is fine.
D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& o) { return *this = Product(*this, o); }

D3DXMATRIX& D3DXMATRIX::operator+=(const D3DXMATRIX& o) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] += o.m[i][j];
  return *this;
}

D3DXMATRIX& D3DXMATRIX::operator-=(const D3DXMATRIX& o) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] -= o.m[i][j];
  return *this;
}

D3DXMATRIX& D3DXMATRIX::operator*=(FLOAT f) {
  for (auto& row : m)
    for (FLOAT& v : row) v *= f;
  return *this;
}

D3DXMATRIX& D3DXMATRIX::operator/=(FLOAT f) {
  for (auto& row : m)
    for (FLOAT& v : row) v /= f;
  return *this;
}

// Negation is scaling by -1, so every element changes sign.
D3DXMATRIX D3DXMATRIX::operator-() const { return *this * -1.f; }
D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& o) const { return Product(*this, o); }
D3DXMATRIX D3DXMATRIX::operator+(const D3DXMATRIX& o) const { return D3DXMATRIX(*this) += o; }
D3DXMATRIX D3DXMATRIX::operator-(const D3DXMATRIX& o) const { return D3DXMATRIX(*this) -= o; }
D3DXMATRIX D3DXMATRIX::operator*(FLOAT f) const { return D3DXMATRIX(*this) *= f; }
D3DXMATRIX D3DXMATRIX::operator/(FLOAT f) const { return D3DXMATRIX(*this) /= f; }

// Exact element-wise comparison: -0 equals +0, any NaN element makes the matrices unequal, and no
// tolerance is applied.
bool D3DXMATRIX::operator==(const D3DXMATRIX& o) const {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (m[i][j] != o.m[i][j]) return false;
  return true;
}

D3DXQUATERNION& D3DXQUATERNION::operator*=(const D3DXQUATERNION& q) {
  // D3DXQuaternionMultiply copies both inputs before writing, so passing this as both output and
  // first operand is fine.
  D3DXQuaternionMultiply(this, this, &q);
  return *this;
}

D3DXQUATERNION D3DXQUATERNION::operator*(const D3DXQUATERNION& q) const {
  D3DXQUATERNION r;
  D3DXQuaternionMultiply(&r, this, &q);
  return r;
}

// Unpacks 0xAARRGGBB into [0, 1] floats. For example 0x80FF0000 gives a = 128/255 (about 0.502), r
// = 1, g = 0, b = 0.
D3DXCOLOR::D3DXCOLOR(DWORD argb)
    : r(FLOAT((argb >> 16) & 0xFF) / 255.f),
      g(FLOAT((argb >> 8) & 0xFF) / 255.f),
      b(FLOAT(argb & 0xFF) / 255.f),
      a(FLOAT(argb >> 24) / 255.f) {}

D3DXCOLOR::operator DWORD() const {
  // Each channel is clamped to [0, 1] and rounded to nearest: 0.5 becomes DWORD(128.0) = 128, and
  // 1.2 becomes 255.
  const auto channel = [](FLOAT v) -> DWORD {
    if (v >= 1.f) return 0xFF;
    // Written as !(v > 0) rather than v <= 0 so a NaN channel also maps to 0.
    if (!(v > 0.f)) return 0;
    return DWORD(v * 255.f + 0.5f);
  };
  // Packs back in the same ARGB order that the DWORD constructor reads.
  return (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

// ---------------------------------------------------------------------------------------------
// 2D vectors
// ---------------------------------------------------------------------------------------------

FLOAT D3DXVec2Length(const D3DXVECTOR2* v) { return v ? std::sqrt(v->x * v->x + v->y * v->y) : 0.f; }
// All scalar queries here return 0 for a null pointer instead of failing.
FLOAT D3DXVec2LengthSq(const D3DXVECTOR2* v) { return v ? v->x * v->x + v->y * v->y : 0.f; }
FLOAT D3DXVec2Dot(const D3DXVECTOR2* a, const D3DXVECTOR2* b) { return a && b ? a->x * b->x + a->y * b->y : 0.f; }
// The z component of the 3D cross product: (1, 0) with (0, 1) gives 1, and swapping the arguments
// gives -1.
FLOAT D3DXVec2CCW(const D3DXVECTOR2* a, const D3DXVECTOR2* b) { return a && b ? a->x * b->y - a->y * b->x : 0.f; }

D3DXVECTOR2* D3DXVec2Add(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
  // When any pointer is null, returns nullptr and leaves *out untouched. Every output-writing
  // function below follows this pattern.
  if (!out || !a || !b) return nullptr;
  *out = *a + *b;
  return out;
}

D3DXVECTOR2* D3DXVec2Subtract(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
  if (!out || !a || !b) return nullptr;
  *out = *a - *b;
  return out;
}

D3DXVECTOR2* D3DXVec2Minimize(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
  if (!out || !a || !b) return nullptr;
  *out = {std::min(a->x, b->x), std::min(a->y, b->y)};
  return out;
}

D3DXVECTOR2* D3DXVec2Maximize(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
  if (!out || !a || !b) return nullptr;
  *out = {std::max(a->x, b->x), std::max(a->y, b->y)};
  return out;
}

D3DXVECTOR2* D3DXVec2Scale(D3DXVECTOR2* out, const D3DXVECTOR2* v, FLOAT s) {
  if (!out || !v) return nullptr;
  *out = *v * s;
  return out;
}

D3DXVECTOR2* D3DXVec2Lerp(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, FLOAT s) {
  if (!out || !a || !b) return nullptr;
  *out = {a->x + s * (b->x - a->x), a->y + s * (b->y - a->y)};
  return out;
}

D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v) {
  if (!out || !v) return nullptr;
  const FLOAT len = D3DXVec2Length(v);
  *out = len == 0.f ? D3DXVECTOR2() : *v / len;
  return out;
}

D3DXVECTOR4* D3DXVec2Transform(D3DXVECTOR4* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
  if (!out || !v || !m) return nullptr;
  *out = RowTimes(v->x, v->y, 0.f, 1.f, *m);
  return out;
}

D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
  if (!out || !v || !m) return nullptr;
  const D3DXVECTOR4 r = RowTimes(v->x, v->y, 0.f, 1.f, *m);
  *out = {r.x / r.w, r.y / r.w};
  return out;
}

D3DXVECTOR2* D3DXVec2TransformNormal(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
  if (!out || !v || !m) return nullptr;
  // w = 0 drops the matrix's translation row, so only the linear part acts on the direction.
  const D3DXVECTOR4 r = RowTimes(v->x, v->y, 0.f, 0.f, *m);
  *out = {r.x, r.y};
  return out;
}

// ---------------------------------------------------------------------------------------------
// 3D vectors
// ---------------------------------------------------------------------------------------------

FLOAT D3DXVec3Length(const D3DXVECTOR3* v) { return v ? std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z) : 0.f; }
FLOAT D3DXVec3LengthSq(const D3DXVECTOR3* v) { return v ? v->x * v->x + v->y * v->y + v->z * v->z : 0.f; }
FLOAT D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  return a && b ? a->x * b->x + a->y * b->y + a->z * b->z : 0.f;
}

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  if (!out || !a || !b) return nullptr;
  *out = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
  return out;
}

D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  if (!out || !a || !b) return nullptr;
  *out = *a + *b;
  return out;
}

D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  if (!out || !a || !b) return nullptr;
  *out = *a - *b;
  return out;
}

D3DXVECTOR3* D3DXVec3Minimize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  if (!out || !a || !b) return nullptr;
  *out = {std::min(a->x, b->x), std::min(a->y, b->y), std::min(a->z, b->z)};
  return out;
}

D3DXVECTOR3* D3DXVec3Maximize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  if (!out || !a || !b) return nullptr;
  *out = {std::max(a->x, b->x), std::max(a->y, b->y), std::max(a->z, b->z)};
  return out;
}

D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, FLOAT s) {
  if (!out || !v) return nullptr;
  *out = *v * s;
  return out;
}

D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, FLOAT s) {
  if (!out || !a || !b) return nullptr;
  *out = {a->x + s * (b->x - a->x), a->y + s * (b->y - a->y), a->z + s * (b->z - a->z)};
  return out;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
  if (!out || !v) return nullptr;
  const FLOAT len = D3DXVec3Length(v);
  *out = len == 0.f ? D3DXVECTOR3() : *v / len;
  return out;
}

D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  if (!out || !v || !m) return nullptr;
  *out = RowTimes(v->x, v->y, v->z, 1.f, *m);
  return out;
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  if (!out || !v || !m) return nullptr;
  const D3DXVECTOR4 r = RowTimes(v->x, v->y, v->z, 1.f, *m);
  *out = {r.x / r.w, r.y / r.w, r.z / r.w};
  return out;
}

D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  if (!out || !v || !m) return nullptr;
  const D3DXVECTOR4 r = RowTimes(v->x, v->y, v->z, 0.f, *m);
  *out = {r.x, r.y, r.z};
  return out;
}

D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* vp,
                             const D3DXMATRIX* proj, const D3DXMATRIX* view, const D3DXMATRIX* world) {
  if (!out || !v) return nullptr;
  // A null viewport or matrix is allowed here. Missing matrices are skipped, and a missing
  // viewport leaves the result in normalised device coordinates.
  const D3DXMATRIX m = WorldViewProjection(proj, view, world);
  D3DXVECTOR3 p;
  D3DXVec3TransformCoord(&p, v, &m);
  if (vp) {
    // Maps x from [-1, 1] to [X, X + Width] and flips y so +1 is the top edge. With X = 0, Width =
    // 800, x = 0 lands at 400, and y = 1 lands at Y.
    p.x = FLOAT(vp->X) + (1.f + p.x) * FLOAT(vp->Width) / 2.f;
    p.y = FLOAT(vp->Y) + (1.f - p.y) * FLOAT(vp->Height) / 2.f;
    // Depth is mapped linearly from [0, 1] to [MinZ, MaxZ].
    p.z = vp->MinZ + p.z * (vp->MaxZ - vp->MinZ);
  }
  *out = p;
  return out;
}

D3DXVECTOR3* D3DXVec3Unproject(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* vp,
                               const D3DXMATRIX* proj, const D3DXMATRIX* view, const D3DXMATRIX* world) {
  if (!out || !v) return nullptr;
  D3DXMATRIX inverse;
  const D3DXMATRIX m = WorldViewProjection(proj, view, world);
  // A singular combined matrix returns nullptr with *out unwritten.
  if (!D3DXMatrixInverse(&inverse, nullptr, &m)) return nullptr;
  D3DXVECTOR3 p = *v;
  if (vp) {
    // Exact inverse of the viewport mapping in Project, taking screen coordinates back to the [-1,
    // 1] range before the inverse transform.
    p.x = 2.f * (p.x - FLOAT(vp->X)) / FLOAT(vp->Width) - 1.f;
    p.y = 1.f - 2.f * (p.y - FLOAT(vp->Y)) / FLOAT(vp->Height);
    p.z = (p.z - vp->MinZ) / (vp->MaxZ - vp->MinZ);
  }
  // TransformCoord divides by w, undoing the perspective divide that Project applied.
  D3DXVec3TransformCoord(out, &p, &inverse);
  return out;
}

// ---------------------------------------------------------------------------------------------
// 4D vectors
// ---------------------------------------------------------------------------------------------

FLOAT D3DXVec4Length(const D3DXVECTOR4* v) { return v ? std::sqrt(D3DXVec4LengthSq(v)) : 0.f; }
FLOAT D3DXVec4LengthSq(const D3DXVECTOR4* v) {
  // Sums all four squared components, including w.
  return v ? v->x * v->x + v->y * v->y + v->z * v->z + v->w * v->w : 0.f;
}
FLOAT D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  return a && b ? a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w : 0.f;
}

D3DXVECTOR4* D3DXVec4Add(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  if (!out || !a || !b) return nullptr;
  *out = *a + *b;
  return out;
}

D3DXVECTOR4* D3DXVec4Subtract(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  if (!out || !a || !b) return nullptr;
  *out = *a - *b;
  return out;
}

D3DXVECTOR4* D3DXVec4Minimize(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  if (!out || !a || !b) return nullptr;
  *out = {std::min(a->x, b->x), std::min(a->y, b->y), std::min(a->z, b->z), std::min(a->w, b->w)};
  return out;
}

D3DXVECTOR4* D3DXVec4Maximize(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  if (!out || !a || !b) return nullptr;
  *out = {std::max(a->x, b->x), std::max(a->y, b->y), std::max(a->z, b->z), std::max(a->w, b->w)};
  return out;
}

D3DXVECTOR4* D3DXVec4Scale(D3DXVECTOR4* out, const D3DXVECTOR4* v, FLOAT s) {
  if (!out || !v) return nullptr;
  *out = *v * s;
  return out;
}

D3DXVECTOR4* D3DXVec4Lerp(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b, FLOAT s) {
  if (!out || !a || !b) return nullptr;
  *out = {a->x + s * (b->x - a->x), a->y + s * (b->y - a->y), a->z + s * (b->z - a->z), a->w + s * (b->w - a->w)};
  return out;
}

D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v) {
  if (!out || !v) return nullptr;
  const FLOAT len = D3DXVec4Length(v);
  *out = len == 0.f ? D3DXVECTOR4() : *v / len;
  return out;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
  if (!out || !v || !m) return nullptr;
  *out = RowTimes(v->x, v->y, v->z, v->w, *m);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Matrices
// ---------------------------------------------------------------------------------------------

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
  if (!out) return nullptr;
  *out = D3DXMATRIX();
  out->_11 = out->_22 = out->_33 = out->_44 = 1.f;
  return out;
}

BOOL D3DXMatrixIsIdentity(const D3DXMATRIX* m) {
  if (!m) return FALSE;
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // Uses the exact comparison of operator==, so a matrix off by rounding error reports FALSE.
  return *m == identity ? TRUE : FALSE;
}

// Reuses the cofactor routine with no inverse output and narrows its double determinant to float.
FLOAT D3DXMatrixDeterminant(const D3DXMATRIX* m) { return m ? FLOAT(Invert(*m, nullptr)) : 0.f; }

HRESULT D3DXMatrixDecompose(D3DXVECTOR3* outScale, D3DXQUATERNION* outRotation, D3DXVECTOR3* outTranslation,
                            const D3DXMATRIX* m) {
  // Any null pointer returns D3DERR_INVALIDCALL before any output is written.
  if (!outScale || !outRotation || !outTranslation || !m) return D3DERR_INVALIDCALL;
  const D3DXVECTOR3 rows[3] = {{m->_11, m->_12, m->_13}, {m->_21, m->_22, m->_23}, {m->_31, m->_32, m->_33}};
  // Scale is the length of each of the first three rows, so D3DXMatrixScaling(2, 3, 4) followed by
  // a translation decomposes to scale (2, 3, 4).
  const D3DXVECTOR3 scale(D3DXVec3Length(&rows[0]), D3DXVec3Length(&rows[1]), D3DXVec3Length(&rows[2]));
  // A zero row length would make the division below divide by zero, so the call fails with no
  // output written.
  if (scale.x == 0.f || scale.y == 0.f || scale.z == 0.f) return D3DERR_INVALIDCALL;
  D3DXMATRIX rotation;
  D3DXMatrixIdentity(&rotation);
  // Dividing each row by its length leaves the pure rotation in the upper 3x3; the fourth row and
  // column stay at identity.
  for (int r = 0; r < 3; ++r) {
    const FLOAT s = r == 0 ? scale.x : r == 1 ? scale.y : scale.z;
    rotation.m[r][0] = rows[r].x / s;
    rotation.m[r][1] = rows[r].y / s;
    rotation.m[r][2] = rows[r].z / s;
  }
  *outScale = scale;
  // Translation is read straight from the fourth row (_41, _42, _43), untouched by scale or
  // rotation.
  D3DXQuaternionRotationMatrix(outRotation, &rotation);
  *outTranslation = {m->_41, m->_42, m->_43};
  return S_OK;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
  if (!out || !m) return nullptr;
  // Builds into a local copy so out may be the same matrix as m.
  D3DXMATRIX t;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) t.m[i][j] = m->m[j][i];
  *out = t;
  return out;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  if (!out || !a || !b) return nullptr;
  *out = Product(*a, *b);
  return out;
}

D3DXMATRIX* D3DXMatrixMultiplyTranspose(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  if (!out || !a || !b) return nullptr;
  const D3DXMATRIX p = Product(*a, *b);
  // Transposes the row-vector product, e.g. for uploads that expect column-major layout.
  return D3DXMatrixTranspose(out, &p);
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, FLOAT* determinant, const D3DXMATRIX* m) {
  if (!out || !m) return nullptr;
  double inverse[16];
  // Computes in double and narrows only at the end to reduce rounding in the cofactor sums.
  const double det = Invert(*m, inverse);
  // The determinant is reported even when it is zero and the call is about to fail.
  if (determinant) *determinant = FLOAT(det);
  // Exactly zero fails; near-singular matrices still invert and can yield very large elements.
  if (det == 0.0) return nullptr;
  // Unflattens with the same row-major index as Invert: inverse[4 * row + col].
  for (int i = 0; i < 16; ++i) out->m[i / 4][i % 4] = FLOAT(inverse[i]);
  return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, FLOAT sx, FLOAT sy, FLOAT sz) {
  // D3DXMatrixIdentity returns nullptr for a null out, so it doubles as the null check.
  if (!D3DXMatrixIdentity(out)) return nullptr;
  out->_11 = sx, out->_22 = sy, out->_33 = sz;
  return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, FLOAT x, FLOAT y, FLOAT z) {
  if (!D3DXMatrixIdentity(out)) return nullptr;
  out->_41 = x, out->_42 = y, out->_43 = z;
  return out;
}

D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, FLOAT angle) {
  if (!D3DXMatrixIdentity(out)) return nullptr;
  const FLOAT c = std::cos(angle), s = std::sin(angle);
  // In row-vector form, at angle pi/2 the row for y becomes (0, 1, 0) ending up as (0, 0, 1),
  // turning +y toward +z.
  out->_22 = c, out->_23 = s;
  out->_32 = -s, out->_33 = c;
  return out;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, FLOAT angle) {
  if (!D3DXMatrixIdentity(out)) return nullptr;
  const FLOAT c = std::cos(angle), s = std::sin(angle);
  // At angle pi/2, x = (1, 0, 0) maps to the first row (c, 0, -s), which is (0, 0, -1).
  out->_11 = c, out->_13 = -s;
  out->_31 = s, out->_33 = c;
  return out;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, FLOAT angle) {
  if (!D3DXMatrixIdentity(out)) return nullptr;
  const FLOAT c = std::cos(angle), s = std::sin(angle);
  // At angle pi/2, x = (1, 0, 0) maps to (c, s, 0), which is (0, 1, 0), turning +x toward +y.
  out->_11 = c, out->_12 = s;
  out->_21 = -s, out->_22 = c;
  return out;
}

D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, FLOAT angle) {
  if (!out || !axis) return nullptr;
  D3DXVECTOR3 v;
  // Normalising first means any non-zero axis length gives the same rotation.
  D3DXVec3Normalize(&v, axis);
  const FLOAT c = std::cos(angle), s = std::sin(angle), t = 1.f - c;
  D3DXMatrixIdentity(out);
  // Axis-angle rotation terms with t = 1 - cos; at angle 0, t = 0 and the matrix reduces to
  // identity.
  out->_11 = t * v.x * v.x + c;
  out->_12 = t * v.x * v.y + s * v.z;
  out->_13 = t * v.x * v.z - s * v.y;
  out->_21 = t * v.x * v.y - s * v.z;
  out->_22 = t * v.y * v.y + c;
  out->_23 = t * v.y * v.z + s * v.x;
  out->_31 = t * v.x * v.z + s * v.y;
  out->_32 = t * v.y * v.z - s * v.x;
  out->_33 = t * v.z * v.z + c;
  return out;
}

D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
  if (!out || !q) return nullptr;
  // The formula assumes a unit quaternion: the identity (0, 0, 0, 1) yields the identity matrix,
  // and a non-unit input also scales.
  const FLOAT x = q->x, y = q->y, z = q->z, w = q->w;
  D3DXMatrixIdentity(out);
  out->_11 = 1.f - 2.f * (y * y + z * z);
  out->_12 = 2.f * (x * y + z * w);
  out->_13 = 2.f * (x * z - y * w);
  out->_21 = 2.f * (x * y - z * w);
  out->_22 = 1.f - 2.f * (x * x + z * z);
  out->_23 = 2.f * (y * z + x * w);
  out->_31 = 2.f * (x * z + y * w);
  out->_32 = 2.f * (y * z - x * w);
  out->_33 = 1.f - 2.f * (x * x + y * y);
  return out;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, FLOAT yaw, FLOAT pitch, FLOAT roll) {
  if (!out) return nullptr;
  D3DXMATRIX rz, rx, ry;
  D3DXMatrixRotationZ(&rz, roll);
  D3DXMatrixRotationX(&rx, pitch);
  D3DXMatrixRotationY(&ry, yaw);
  *out = Product(Product(rz, rx), ry);
  return out;
}

namespace {

// Builds a view matrix whose columns are the camera axes, so v * M projects v onto each axis. The
// fourth row holds the negated dot products of eye with each axis, so the eye itself maps to the
// origin.
D3DXMATRIX* LookAt(D3DXMATRIX* out, const D3DXVECTOR3& eye, const D3DXVECTOR3& zDirection, const D3DXVECTOR3& up) {
  D3DXVECTOR3 zaxis, xaxis, yaxis;
  // zaxis is the viewing direction that the caller chose for its handedness.
  D3DXVec3Normalize(&zaxis, &zDirection);
  // up cross z gives the right axis; an up parallel to the view direction makes this cross product
  // degenerate.
  D3DXVec3Cross(&xaxis, &up, &zaxis);
  D3DXVec3Normalize(&xaxis, &xaxis);
  // z and x are unit length and perpendicular, so their cross product is already unit length and
  // needs no normalising.
  D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
  *out = D3DXMATRIX(xaxis.x, yaxis.x, zaxis.x, 0.f, xaxis.y, yaxis.y, zaxis.y, 0.f, xaxis.z, yaxis.z, zaxis.z, 0.f,
                    -D3DXVec3Dot(&xaxis, &eye), -D3DXVec3Dot(&yaxis, &eye), -D3DXVec3Dot(&zaxis, &eye), 1.f);
  return out;
}

}  // namespace

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
  if (!out || !eye || !at || !up) return nullptr;
  // Left-handed: the camera looks down +z toward `at`.
  return LookAt(out, *eye, *at - *eye, *up);
}

D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
  if (!out || !eye || !at || !up) return nullptr;
  // Right-handed: z points from `at` back to the eye, so the camera looks down -z.
  return LookAt(out, *eye, *eye - *at, *up);
}

D3DXMATRIX* D3DXMatrixPerspectiveLH(D3DXMATRIX* out, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf) {
  if (!out) return nullptr;
  *out = D3DXMATRIX();
  // w and h are the view-volume width and height at the near plane, so x = w/2 at depth zn maps to
  // 1 after the divide.
  out->_11 = 2.f * zn / w;
  out->_22 = 2.f * zn / h;
  // Maps depth zn to 0 and zf to 1 after dividing by w = z. With zn = 1, zf = 11: _33 = 1.1, _43 =
  // -1.1, and z = 11 gives (12.1 - 1.1) / 11 = 1.
  out->_33 = zf / (zf - zn);
  // Copies view-space z into w so the perspective divide happens by depth.
  out->_34 = 1.f;
  out->_43 = zn * zf / (zn - zf);
  return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveRH(D3DXMATRIX* out, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf) {
  if (!out) return nullptr;
  *out = D3DXMATRIX();
  out->_11 = 2.f * zn / w;
  out->_22 = 2.f * zn / h;
  // Right-handed: points in front have negative z, so _33 and the -1 in _34 map z = -zn to 0 and z
  // = -zf to 1.
  out->_33 = zf / (zn - zf);
  out->_34 = -1.f;
  out->_43 = zn * zf / (zn - zf);
  return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, FLOAT fovy, FLOAT aspect, FLOAT zn, FLOAT zf) {
  if (!out) return nullptr;
  // Cotangent of half the vertical field of view, e.g. fovy = pi/2 gives tan(pi/4) = 1, so yScale
  // = 1.
  const FLOAT yScale = 1.f / std::tan(fovy / 2.f);
  *out = D3DXMATRIX();
  // Dividing by aspect (width over height) narrows x so the horizontal field of view matches the
  // screen shape.
  out->_11 = yScale / aspect;
  out->_22 = yScale;
  out->_33 = zf / (zf - zn);
  out->_34 = 1.f;
  // The same value as zn * zf / (zn - zf) in the other variants, written with the sign moved out.
  out->_43 = -zn * zf / (zf - zn);
  return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* out, FLOAT fovy, FLOAT aspect, FLOAT zn, FLOAT zf) {
  if (!out) return nullptr;
  const FLOAT yScale = 1.f / std::tan(fovy / 2.f);
  *out = D3DXMATRIX();
  out->_11 = yScale / aspect;
  out->_22 = yScale;
  out->_33 = zf / (zn - zf);
  out->_34 = -1.f;
  out->_43 = zn * zf / (zn - zf);
  return out;
}

D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf) {
  if (!D3DXMatrixIdentity(out)) return nullptr;
  // A view volume centred on the origin: x in [-w/2, w/2] maps to [-1, 1], with no w divide
  // involved.
  out->_11 = 2.f / w;
  out->_22 = 2.f / h;
  // With _43 = zn / (zn - zf), depth zn maps to 0 and zf to 1, e.g. zn = 1, zf = 3 gives z = 3
  // mapped to 3/2 - 1/2 = 1.
  out->_33 = 1.f / (zf - zn);
  out->_43 = zn / (zn - zf);
  return out;
}

D3DXMATRIX* D3DXMatrixOrthoRH(D3DXMATRIX* out, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf) {
  if (!D3DXMatrixIdentity(out)) return nullptr;
  out->_11 = 2.f / w;
  out->_22 = 2.f / h;
  // Right-handed: depth z = -zn maps to 0 and z = -zf to 1.
  out->_33 = 1.f / (zn - zf);
  out->_43 = zn / (zn - zf);
  return out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn, FLOAT zf) {
  if (!D3DXMatrixIdentity(out)) return nullptr;
  // Maps x = l to -1 and x = r to 1. With l = 0, r = 800: _11 = 1/400 and _41 = -1, so x = 800
  // gives 2 - 1 = 1.
  out->_11 = 2.f / (r - l);
  out->_22 = 2.f / (t - b);
  out->_33 = 1.f / (zf - zn);
  out->_41 = (l + r) / (l - r);
  // Same mapping for y, with b sent to -1 and t to 1.
  out->_42 = (t + b) / (b - t);
  out->_43 = zn / (zn - zf);
  return out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* out, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn, FLOAT zf) {
  if (!D3DXMatrixIdentity(out)) return nullptr;
  out->_11 = 2.f / (r - l);
  out->_22 = 2.f / (t - b);
  // Only depth differs from the LH variant, using the right-handed z mapping.
  out->_33 = 1.f / (zn - zf);
  out->_41 = (l + r) / (l - r);
  out->_42 = (t + b) / (b - t);
  out->_43 = zn / (zn - zf);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Quaternions
// ---------------------------------------------------------------------------------------------

FLOAT D3DXQuaternionLength(const D3DXQUATERNION* q) { return q ? std::sqrt(D3DXQuaternionLengthSq(q)) : 0.f; }
FLOAT D3DXQuaternionLengthSq(const D3DXQUATERNION* q) {
  // The squared norm, also used by D3DXQuaternionInverse.
  return q ? q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w : 0.f;
}
FLOAT D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
  return a && b ? a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w : 0.f;
}

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out) {
  if (!out) return nullptr;
  *out = {0.f, 0.f, 0.f, 1.f};
  return out;
}

BOOL D3DXQuaternionIsIdentity(const D3DXQUATERNION* q) {
  // Exact comparison, so a normalised result carrying rounding error reports FALSE.
  return q && q->x == 0.f && q->y == 0.f && q->z == 0.f && q->w == 1.f ? TRUE : FALSE;
}

D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  if (!out || !q) return nullptr;
  *out = {-q->x, -q->y, -q->z, q->w};
  return out;
}

void D3DXQuaternionToAxisAngle(const D3DXQUATERNION* q, D3DXVECTOR3* axis, FLOAT* angle) {
  if (!q) return;
  // The axis is the raw x, y, z part; it is not divided by sin(angle / 2), so its length is that
  // sine for a unit input.
  if (axis) *axis = {q->x, q->y, q->z};
  // Clamping keeps acos defined when rounding pushes w slightly past +/-1.
  if (angle) *angle = 2.f * std::acos(std::clamp(q->w, -1.f, 1.f));
}

D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m) {
  if (!out || !m) return nullptr;
  // The trace of the 3x3 part equals 4w^2 - 1 for a unit rotation, which lets the w-led branch
  // avoid a small divisor.
  const FLOAT trace = m->_11 + m->_22 + m->_33;
  D3DXQUATERNION q;
  if (trace > 0.f) {
    // For the identity, trace = 3 and s = sqrt(4) * 2 = 4, giving (0, 0, 0, 1).
    const FLOAT s = std::sqrt(trace + 1.f) * 2.f;  // 4w
    q = {(m->_23 - m->_32) / s, (m->_31 - m->_13) / s, (m->_12 - m->_21) / s, s / 4.f};
  } else if (m->_11 >= m->_22 && m->_11 >= m->_33) {
    const FLOAT s = std::sqrt(1.f + m->_11 - m->_22 - m->_33) * 2.f;  // 4x
    q = {s / 4.f, (m->_12 + m->_21) / s, (m->_13 + m->_31) / s, (m->_23 - m->_32) / s};
  } else if (m->_22 >= m->_33) {
    const FLOAT s = std::sqrt(1.f + m->_22 - m->_11 - m->_33) * 2.f;  // 4y
    q = {(m->_12 + m->_21) / s, s / 4.f, (m->_23 + m->_32) / s, (m->_31 - m->_13) / s};
  } else {
    const FLOAT s = std::sqrt(1.f + m->_33 - m->_11 - m->_22) * 2.f;  // 4z
    q = {(m->_13 + m->_31) / s, (m->_23 + m->_32) / s, s / 4.f, (m->_12 - m->_21) / s};
  }
  *out = q;
  return out;
}

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, FLOAT angle) {
  if (!out || !axis) return nullptr;
  D3DXVECTOR3 v;
  D3DXVec3Normalize(&v, axis);
  const FLOAT s = std::sin(angle / 2.f);
  *out = {v.x * s, v.y * s, v.z * s, std::cos(angle / 2.f)};
  return out;
}

D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, FLOAT yaw, FLOAT pitch, FLOAT roll) {
  if (!out) return nullptr;
  const D3DXVECTOR3 x(1.f, 0.f, 0.f), y(0.f, 1.f, 0.f), z(0.f, 0.f, 1.f);
  D3DXQUATERNION qr, qp, qy;
  D3DXQuaternionRotationAxis(&qr, &z, roll);
  D3DXQuaternionRotationAxis(&qp, &x, pitch);
  D3DXQuaternionRotationAxis(&qy, &y, yaw);
  D3DXQuaternionMultiply(out, &qr, &qp);
  D3DXQuaternionMultiply(out, out, &qy);
  return out;
}

D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2) {
  if (!out || !q1 || !q2) return nullptr;
  // Quaternion product q2 * q1.
  const D3DXQUATERNION a = *q2, b = *q1;
  *out = {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
  return out;
}

D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  if (!out || !q) return nullptr;
  const FLOAT len = D3DXQuaternionLength(q);
  *out = len == 0.f ? D3DXQUATERNION() : *q / len;
  return out;
}

D3DXQUATERNION* D3DXQuaternionInverse(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  if (!out || !q) return nullptr;
  const FLOAT norm = D3DXQuaternionLengthSq(q);
  *out = norm == 0.f ? D3DXQUATERNION() : D3DXQUATERNION(-q->x, -q->y, -q->z, q->w) / norm;
  return out;
}

D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2,
                                    FLOAT t) {
  if (!out || !q1 || !q2) return nullptr;
  FLOAT dot = D3DXQuaternionDot(q1, q2);
  // q and -q are the same rotation, so negating the target when the dot is negative makes the
  // blend take the shorter arc.
  D3DXQUATERNION to = *q2;
  if (dot < 0.f) {  // the shorter way round
    dot = -dot;
    to = -to;
  }
  FLOAT s1, s2;
  // When the rotations nearly coincide, sin(theta) is close to zero, so dividing by it would blow
  // up; a linear blend is used instead.
  if (1.f - dot < 1e-6f) {
    s1 = 1.f - t;  // nearly the same rotation: straight line
    s2 = t;
  } else {
    // theta is the angle between the quaternions on the 4D sphere; the weights then interpolate
    // along that arc, with t = 0 giving q1 and t = 1 giving the target.
    const FLOAT theta = std::acos(dot);
    const FLOAT sinTheta = std::sin(theta);
    s1 = std::sin((1.f - t) * theta) / sinTheta;
    s2 = std::sin(t * theta) / sinTheta;
  }
  *out = *q1 * s1 + to * s2;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Planes
// ---------------------------------------------------------------------------------------------

FLOAT D3DXPlaneDot(const D3DXPLANE* p, const D3DXVECTOR4* v) {
  // Homogeneous dot product: for w = 1 it equals DotCoord, and for w = 0 it equals DotNormal.
  return p && v ? p->a * v->x + p->b * v->y + p->c * v->z + p->d * v->w : 0.f;
}
FLOAT D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v) {
  // For a normalised plane this is the signed distance of the point, positive on the side the
  // normal faces.
  return p && v ? p->a * v->x + p->b * v->y + p->c * v->z + p->d : 0.f;
}
FLOAT D3DXPlaneDotNormal(const D3DXPLANE* p, const D3DXVECTOR3* v) {
  // Ignores d, so this measures only how a direction lines up with the normal.
  return p && v ? p->a * v->x + p->b * v->y + p->c * v->z : 0.f;
}

D3DXPLANE* D3DXPlaneScale(D3DXPLANE* out, const D3DXPLANE* p, FLOAT s) {
  if (!out || !p) return nullptr;
  *out = *p * s;
  return out;
}

D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p) {
  if (!out || !p) return nullptr;
  // Divides all four coefficients by the normal's length, so d becomes the plane's distance from
  // the origin along the unit normal.
  const FLOAT len = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
  *out = len == 0.f ? D3DXPLANE() : *p / len;
  return out;
}

D3DXVECTOR3* D3DXPlaneIntersectLine(D3DXVECTOR3* out, const D3DXPLANE* p, const D3DXVECTOR3* v1,
                                    const D3DXVECTOR3* v2) {
  if (!out || !p || !v1 || !v2) return nullptr;
  // Solves p . (v1 + t * direction) = 0. For plane (0, 0, 1, 0), v1 = (0, 0, 2) and v2 = (0, 0,
  // -2): direction = (0, 0, -4) and t = -2 / -4 = 0.5, giving the origin. t is not limited to [0,
  // 1], so the full line is tested.
  const D3DXVECTOR3 direction = *v2 - *v1;
  const FLOAT dot = D3DXPlaneDotNormal(p, &direction);
  // A line parallel to the plane has no single crossing, so nullptr is returned with out
  // unwritten.
  if (dot == 0.f) return nullptr;
  const FLOAT t = -D3DXPlaneDotCoord(p, v1) / dot;
  *out = *v1 + direction * t;
  return out;
}

D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point, const D3DXVECTOR3* normal) {
  if (!out || !point || !normal) return nullptr;
  *out = {normal->x, normal->y, normal->z, -D3DXVec3Dot(point, normal)};
  return out;
}

D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2,
                               const D3DXVECTOR3* v3) {
  if (!out || !v1 || !v2 || !v3) return nullptr;
  // The normal is e1 cross e2, so it faces the side from which v1, v2, v3 appear in
  // counter-clockwise order under the right-hand rule.
  const D3DXVECTOR3 e1 = *v2 - *v1, e2 = *v3 - *v1;
  D3DXVECTOR3 normal;
  D3DXVec3Cross(&normal, &e1, &e2);
  // Collinear points give a zero cross product, which Normalize turns into D3DXVECTOR3().
  D3DXVec3Normalize(&normal, &normal);
  return D3DXPlaneFromPointNormal(out, v1, &normal);
}

D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* out, const D3DXPLANE* p, const D3DXMATRIX* m) {
  if (!out || !p || !m) return nullptr;
  // The coefficients are multiplied like a row vector (a, b, c, d) times m.
  const D3DXVECTOR4 r = RowTimes(p->a, p->b, p->c, p->d, *m);
  *out = {r.x, r.y, r.z, r.w};
  return out;
}

// ---------------------------------------------------------------------------------------------
// Colours
// ---------------------------------------------------------------------------------------------

D3DXCOLOR* D3DXColorNegative(D3DXCOLOR* out, const D3DXCOLOR* c) {
  if (!out || !c) return nullptr;
  *out = {1.f - c->r, 1.f - c->g, 1.f - c->b, c->a};
  return out;
}

D3DXCOLOR* D3DXColorAdd(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b) {
  if (!out || !a || !b) return nullptr;
  *out = *a + *b;
  return out;
}

D3DXCOLOR* D3DXColorSubtract(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b) {
  if (!out || !a || !b) return nullptr;
  *out = *a - *b;
  return out;
}

D3DXCOLOR* D3DXColorScale(D3DXCOLOR* out, const D3DXCOLOR* c, FLOAT s) {
  if (!out || !c) return nullptr;
  *out = *c * s;
  return out;
}

D3DXCOLOR* D3DXColorModulate(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b) {
  if (!out || !a || !b) return nullptr;
  *out = {a->r * b->r, a->g * b->g, a->b * b->b, a->a * b->a};
  return out;
}

D3DXCOLOR* D3DXColorLerp(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b, FLOAT s) {
  if (!out || !a || !b) return nullptr;
  *out = {a->r + s * (b->r - a->r), a->g + s * (b->g - a->g), a->b + s * (b->b - a->b), a->a + s * (b->a - a->a)};
  return out;
}

D3DXCOLOR* D3DXColorAdjustSaturation(D3DXCOLOR* out, const D3DXCOLOR* c, FLOAT s) {
  if (!out || !c) return nullptr;
  // grey is a weighted luminance of r, g and b. s = 0 gives that grey, s = 1 returns the input,
  // and s > 1 pushes channels further from grey; alpha is kept.
  const FLOAT grey = c->r * 0.2125f + c->g * 0.7154f + c->b * 0.0721f;
  *out = {grey + s * (c->r - grey), grey + s * (c->g - grey), grey + s * (c->b - grey), c->a};
  return out;
}

D3DXCOLOR* D3DXColorAdjustContrast(D3DXCOLOR* out, const D3DXCOLOR* c, FLOAT k) {
  // Scales each colour channel's distance from mid-grey 0.5 by k: k = 0 gives flat 0.5, k = 1
  // leaves the colour unchanged, and alpha is kept.
  if (!out || !c) return nullptr;
  *out = {0.5f + k * (c->r - 0.5f), 0.5f + k * (c->g - 0.5f), 0.5f + k * (c->b - 0.5f), c->a};
  return out;
}
