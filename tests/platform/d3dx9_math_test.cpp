// D3DX math against values worked out by hand (row vectors, left-handed).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/d3dx9/d3dx9.h"

namespace {

// Checks the D3DX vector, matrix, quaternion, plane, colour, vertex-format and geometry functions
// against results worked by hand, in table-driven gtest cases. The Near overloads compare vectors,
// raw float runs and whole matrices within a tolerance and report the first mismatch. Apply pushes
// a point through a matrix with TransformCoord. Rows builds a matrix from sixteen floats listed
// row by row, so each table reads the way the matrix is written. The tests share only these
// helpers and the tolerance and angle constants, so they can run in any order.
constexpr float kEps = 1e-5f;
const float kHalfPi = D3DX_PI / 2;
const float kRoot = std::sqrt(0.5f);  // sin 45 = cos 45

::testing::AssertionResult Near(const D3DXVECTOR3& got, const D3DXVECTOR3& want, float eps = kEps) {
  // Each component is checked on its own, and a NaN in any of them fails, because every comparison
  // with NaN is false.
  if (std::fabs(got.x - want.x) <= eps && std::fabs(got.y - want.y) <= eps && std::fabs(got.z - want.z) <= eps)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ") != (" << want.x
                                       << ", " << want.y << ", " << want.z << ")";
}

::testing::AssertionResult Near(const float* got, const float* want, int n, float eps = kEps) {
  // Returns at the first mismatch and names its index. The test is written as !(diff <= eps)
  // rather than diff > eps so that a NaN still counts as a mismatch.
  for (int i = 0; i < n; ++i)
    if (!(std::fabs(got[i] - want[i]) <= eps))
      return ::testing::AssertionFailure() << "component " << i << ": " << got[i] << " != " << want[i];
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Near(const D3DXMATRIX& got, const D3DXMATRIX& want, float eps = kEps) {
  // Reads the matrix as sixteen floats in a row starting at _11, so component i in a failure
  // message is row i / 4, column i % 4. For example, component 14 is _43.
  return Near(&got._11, &want._11, 16, eps);
}

// Treats v as a point: w is taken as 1 and the result is divided by the transformed w, so the
// translation row applies.
D3DXVECTOR3 Apply(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &v, &m);
  return out;
}

// The list must hold sixteen values. The vector exists only to give the D3DXMATRIX constructor a
// contiguous float pointer, which it reads row by row, so the first four values become _11 to _14.
D3DXMATRIX Rows(std::initializer_list<float> values) {
  std::vector<float> v(values);
  return D3DXMATRIX(v.data());
}

// ---------------------------------------------------------------------------------------------
// Vectors
// ---------------------------------------------------------------------------------------------

TEST(D3DXMath, Vec3LengthDotCross) {
  struct Case {
    D3DXVECTOR3 a, b;
    float lengthA, dot;
    D3DXVECTOR3 cross;
  };
  // Worked case: (3,4,0) × (0,0,1) = (4·1 − 0·0, 0·0 − 3·1, 0) = (4,−3,0). A vector crossed with
  // itself and the zero vector both give zero.
  const Case cases[] = {
      {{3, 4, 0}, {0, 0, 1}, 5, 0, {4, -3, 0}},
      {{1, 2, 2}, {1, 2, 2}, 3, 9, {0, 0, 0}},
      {{1, 0, 0}, {0, 1, 0}, 1, 0, {0, 0, 1}},
      {{0, 1, 0}, {1, 0, 0}, 1, 0, {0, 0, -1}},
      {{1, 2, 3}, {4, 5, 6}, std::sqrt(14.f), 32, {-3, 6, -3}},
      {{0, 0, 0}, {4, -5, 6}, 0, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(D3DXVec3Length(&c.a), c.lengthA, kEps);
    // The tolerance is wider here because the expected value is a squared float, such as
    // sqrt(14)², whose rounding error grows with a magnitude near 14.
    EXPECT_NEAR(D3DXVec3LengthSq(&c.a), c.lengthA * c.lengthA, 1e-4f);
    EXPECT_FLOAT_EQ(D3DXVec3Dot(&c.a, &c.b), c.dot);
    D3DXVECTOR3 cross;
    // Cross returns its output pointer, so calls can be chained.
    EXPECT_EQ(D3DXVec3Cross(&cross, &c.a, &c.b), &cross);
    EXPECT_TRUE(Near(cross, c.cross));
  }
}

TEST(D3DXMath, NormalizeKeepsZeroAtZero) {
  struct Case {
    D3DXVECTOR3 in, out;
  };
  // (3,4,0) has length 5 and becomes (0.6,0.8,0). The zero vector must stay zero rather than
  // turning into NaN from a divide by zero length.
  const Case cases[] = {{{3, 4, 0}, {0.6f, 0.8f, 0}}, {{0, 0, -2}, {0, 0, -1}}, {{0, 0, 0}, {0, 0, 0}}};
  for (const Case& c : cases) {
    D3DXVECTOR3 v = c.in;
    EXPECT_EQ(D3DXVec3Normalize(&v, &v), &v) << "in place";
    EXPECT_TRUE(Near(v, c.out));
  }
  // The 2D and 4D forms are held to the same rule: a non-zero vector becomes unit length, and a
  // zero vector stays zero.
  D3DXVECTOR2 v2(0, -5), z2;
  D3DXVec2Normalize(&v2, &v2);
  EXPECT_EQ(v2, D3DXVECTOR2(0, -1));
  D3DXVec2Normalize(&z2, &z2);
  EXPECT_EQ(z2, D3DXVECTOR2(0, 0));
  D3DXVECTOR4 v4(2, 0, 0, 0), z4;
  D3DXVec4Normalize(&v4, &v4);
  EXPECT_EQ(v4, D3DXVECTOR4(1, 0, 0, 0));
  D3DXVec4Normalize(&z4, &z4);
  EXPECT_EQ(z4, D3DXVECTOR4(0, 0, 0, 0));
  // With a null output the call returns null instead of writing anything.
  EXPECT_EQ(D3DXVec3Normalize(nullptr, &cases[0].in), nullptr);
}

TEST(D3DXMath, LerpMinimizeMaximizeScale) {
  const D3DXVECTOR3 a(0, 0, 0), b(10, 20, -30);
  struct Case {
    float s;
    D3DXVECTOR3 want;
  };
  // s = 1.5 lies outside 0..1 and extrapolates past b: 0 + 1.5·10 = 15, 1.5·20 = 30 and 1.5·(−30)
  // = −45.
  const Case cases[] = {{0, {0, 0, 0}}, {0.25f, {2.5f, 5, -7.5f}}, {1, {10, 20, -30}}, {1.5f, {15, 30, -45}}};
  for (const Case& c : cases) {
    D3DXVECTOR3 out;
    D3DXVec3Lerp(&out, &a, &b, c.s);
    EXPECT_TRUE(Near(out, c.want)) << c.s;
  }
  const D3DXVECTOR3 p(1, 5, -2), q(3, -1, 0);
  D3DXVECTOR3 lo, hi, scaled;
  // Each component is chosen on its own: min(1,3), min(5,−1), min(−2,0) gives (1,−1,−2). That
  // point is neither p nor q.
  D3DXVec3Minimize(&lo, &p, &q);
  D3DXVec3Maximize(&hi, &p, &q);
  D3DXVec3Scale(&scaled, &p, -2);
  EXPECT_EQ(lo, D3DXVECTOR3(1, -1, -2));
  EXPECT_EQ(hi, D3DXVECTOR3(3, 5, 0));
  EXPECT_EQ(scaled, D3DXVECTOR3(-2, -10, 4));
  const D3DXVECTOR2 u(1, 0), v(0, 1);
  // CCW is the z of the 2D cross product, u.x·v.y − u.y·v.x. That gives 1 for x then y, and the
  // sign flips when the order flips.
  EXPECT_EQ(D3DXVec2CCW(&u, &v), 1.f);
  EXPECT_EQ(D3DXVec2CCW(&v, &u), -1.f);
  const D3DXVECTOR4 w1(1, 2, 3, 4), w2(2, 2, 2, 2);
  // 1·2 + 2·2 + 3·2 + 4·2 = 20, and 1 + 4 + 9 + 16 = 30.
  EXPECT_EQ(D3DXVec4Dot(&w1, &w2), 20.f);
  EXPECT_EQ(D3DXVec4LengthSq(&w1), 30.f);
}

TEST(D3DXMath, VectorOperators) {
  const D3DXVECTOR3 a(1, 2, 3), b(4, 5, 6);
  EXPECT_EQ(a + b, D3DXVECTOR3(5, 7, 9));
  EXPECT_EQ(b - a, D3DXVECTOR3(3, 3, 3));
  EXPECT_EQ(a * 2, D3DXVECTOR3(2, 4, 6));
  EXPECT_EQ(2 * a, D3DXVECTOR3(2, 4, 6));
  EXPECT_EQ(b / 2, D3DXVECTOR3(2, 2.5f, 3));
  EXPECT_EQ(-a, D3DXVECTOR3(-1, -2, -3));
  D3DXVECTOR3 c = a;
  c += b;
  c *= 0.5f;
  EXPECT_EQ(c, D3DXVECTOR3(2.5f, 3.5f, 4.5f));
  // The float pointer conversion exposes x, y, z in that order, so index 2 is z.
  const float* f = a;
  EXPECT_EQ(f[2], 3.f);
  // The vector converts to its plain base struct without losing components.
  const D3DVECTOR plain = a;
  EXPECT_EQ(plain.y, 2.f);
  EXPECT_EQ(D3DXVECTOR3(), D3DXVECTOR3(0, 0, 0)) << "default is zero";
  EXPECT_EQ(D3DXVECTOR4(a, 1), D3DXVECTOR4(1, 2, 3, 1));
  EXPECT_NE(D3DXVECTOR2(1, 2), D3DXVECTOR2(1, 3));
}

TEST(D3DXMath, TransformsUseRowVectors) {
  // Scale by (2, 3, 4), then move by (1, 2, 3).
  D3DXMATRIX s, t, m;
  D3DXMatrixScaling(&s, 2, 3, 4);
  D3DXMatrixTranslation(&t, 1, 2, 3);
  // Multiply(s, t) scales first, then translates. The diagonal keeps 2,3,4 and the fourth row
  // carries the move (1,2,3). For example, (1,1,1) becomes (2,3,4) + (1,2,3) = (3,5,7).
  D3DXMatrixMultiply(&m, &s, &t);
  EXPECT_TRUE(Near(m, Rows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1})));
  const D3DXVECTOR3 one(1, 1, 1);
  D3DXVECTOR3 coord, normal;
  D3DXVECTOR4 full;
  D3DXVec3TransformCoord(&coord, &one, &m);
  // TransformNormal uses only the upper 3×3 part, while Transform returns all four components with
  // no divide, so w stays 1 here.
  D3DXVec3TransformNormal(&normal, &one, &m);
  D3DXVec3Transform(&full, &one, &m);
  EXPECT_TRUE(Near(coord, {3, 5, 7}));
  EXPECT_TRUE(Near(normal, {2, 3, 4})) << "directions ignore the translation row";
  EXPECT_EQ(full, D3DXVECTOR4(3, 5, 7, 1));

  // A projective matrix: w becomes z, and TransformCoord divides by it.
  const D3DXMATRIX p = Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0});
  const D3DXVECTOR3 v(2, 4, 2);
  // The matrix copies z into w (_34 = 1, fourth row zero), so (2,4,2) gets w = 2 and divides to
  // (1,2,1). Vec4Transform below keeps w undivided.
  D3DXVec3TransformCoord(&coord, &v, &p);
  EXPECT_TRUE(Near(coord, {1, 2, 1}));
  const D3DXVECTOR4 v4(2, 4, 2, 1);
  D3DXVec4Transform(&full, &v4, &p);
  EXPECT_EQ(full, D3DXVECTOR4(2, 4, 2, 2));

  const D3DXVECTOR2 v2(1, 1);
  D3DXVECTOR2 c2, n2;
  // A 2D vector is taken as (x, y, 0, 1). The move (1,2,3) gives (2,3) as a point, and the full
  // transform also picks up z = 3 from the translation row.
  D3DXVec2TransformCoord(&c2, &v2, &t);
  D3DXVec2TransformNormal(&n2, &v2, &t);
  EXPECT_EQ(c2, D3DXVECTOR2(2, 3));
  EXPECT_EQ(n2, D3DXVECTOR2(1, 1));
  D3DXVec2Transform(&full, &v2, &t);
  EXPECT_EQ(full, D3DXVECTOR4(2, 3, 3, 1));
}

TEST(D3DXMath, ProjectAndUnprojectThroughTheViewport) {
  // The fields are X, Y, Width, Height, MinZ and MaxZ: a 640×480 viewport with depth mapped to
  // 0..1.
  const D3DVIEWPORT9 vp{0, 0, 640, 480, 0.f, 1.f};
  struct Case {
    D3DXVECTOR3 in, screen;
  };
  // With every matrix null, the input is clip space. Screen x = (x + 1)/2·640, and y is flipped:
  // (1 − y)/2·480. So (1,1,0) lands at (640,0,0) and (−1,−1,1) at (0,480,1).
  const Case cases[] = {{{0, 0, 0.5f}, {320, 240, 0.5f}}, {{1, 1, 0}, {640, 0, 0}}, {{-1, -1, 1}, {0, 480, 1}}};
  for (const Case& c : cases) {
    D3DXVECTOR3 screen, back;
    ASSERT_NE(D3DXVec3Project(&screen, &c.in, &vp, nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE(Near(screen, c.screen));
    // Unprojecting the projected point must return the starting point, so the two functions invert
    // each other.
    ASSERT_NE(D3DXVec3Unproject(&back, &screen, &vp, nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE(Near(back, c.in));
  }
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 1, 0, 0);
  const D3DXVECTOR3 origin(0, 0, 0);
  D3DXVECTOR3 screen;
  // The matrices follow the viewport as projection, view, world. Only the world matrix is given,
  // moving the origin to x = 1, the right edge at 640 with y at the centre, 240.
  D3DXVec3Project(&screen, &origin, &vp, nullptr, nullptr, &world);
  EXPECT_TRUE(Near(screen, {640, 240, 0}));
  D3DXMATRIX flat;  // all zero: no way back
  // flat is passed as the projection, which has no inverse, so Unproject fails with a null result.
  EXPECT_EQ(D3DXVec3Unproject(&screen, &origin, &vp, &flat, nullptr, nullptr), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Matrices
// ---------------------------------------------------------------------------------------------

TEST(D3DXMath, MultiplyAppliesTheLeftMatrixFirst) {
  D3DXMATRIX t, r, tr, rt;
  D3DXMatrixTranslation(&t, 1, 0, 0);
  D3DXMatrixRotationZ(&r, kHalfPi);
  // tr moves the origin to (1,0,0), then a quarter turn about z takes it to (0,1,0). rt turns
  // first, which leaves the origin in place, then moves it to (1,0,0).
  D3DXMatrixMultiply(&tr, &t, &r);
  D3DXMatrixMultiply(&rt, &r, &t);
  const D3DXVECTOR3 origin(0, 0, 0);
  EXPECT_TRUE(Near(Apply(origin, tr), {0, 1, 0})) << "moved to x = 1, then turned a quarter about z";
  EXPECT_TRUE(Near(Apply(origin, rt), {1, 0, 0}));
  EXPECT_TRUE(Near(t * r, tr)) << "operator* is Multiply";
  D3DXMATRIX acc = t;
  acc *= r;
  EXPECT_TRUE(Near(acc, tr));
  D3DXMATRIX same = t;
  // The output may alias the left input; the product must still match the separately computed tr.
  D3DXMatrixMultiply(&same, &same, &r);
  EXPECT_TRUE(Near(same, tr)) << "output aliasing an input";
  D3DXMATRIX mt;
  // MultiplyTranspose yields the transpose of the product, so element (row, column) of mt equals
  // (column, row) of tr. operator() indexes from zero, row first.
  D3DXMatrixMultiplyTranspose(&mt, &t, &r);
  EXPECT_EQ(mt(0, 3), tr(3, 0));
}

TEST(D3DXMath, RotationsTurnClockwiseLookingAlongTheAxis) {
  struct Case {
    const char* name;
    D3DXMATRIX m;
    D3DXVECTOR3 in, out;
  };
  D3DXMATRIX rx, ry, rz, ax, ay, az, a110;
  D3DXMatrixRotationX(&rx, kHalfPi);
  D3DXMatrixRotationY(&ry, kHalfPi);
  D3DXMatrixRotationZ(&rz, kHalfPi);
  const D3DXVECTOR3 x(1, 0, 0), y(0, 5, 0), z(0, 0, 1), diagonal(1, 1, 0);
  D3DXMatrixRotationAxis(&ax, &x, kHalfPi);
  D3DXMatrixRotationAxis(&ay, &y, kHalfPi);  // an axis of any length
  D3DXMatrixRotationAxis(&az, &z, kHalfPi);
  // A half turn about the diagonal (1,1,0) swaps the x and y axes, so x maps to y. The axis here
  // is not unit length either.
  D3DXMatrixRotationAxis(&a110, &diagonal, D3DX_PI);
  const Case cases[] = {
      {"X: y to z", rx, {0, 1, 0}, {0, 0, 1}},  {"X: z to -y", rx, {0, 0, 1}, {0, -1, 0}},
      {"Y: x to -z", ry, {1, 0, 0}, {0, 0, -1}}, {"Y: z to x", ry, {0, 0, 1}, {1, 0, 0}},
      {"Z: x to y", rz, {1, 0, 0}, {0, 1, 0}},   {"Z: y to -x", rz, {0, 1, 0}, {-1, 0, 0}},
      {"axis x", ax, {0, 1, 0}, {0, 0, 1}},      {"axis y", ay, {1, 0, 0}, {0, 0, -1}},
      {"axis z", az, {1, 0, 0}, {0, 1, 0}},      {"half turn about (1,1,0)", a110, {1, 0, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) EXPECT_TRUE(Near(Apply(c.in, c.m), c.out)) << c.name;
  // Row two of rx is (0, cos, sin) = (0,0,1), which is why y maps to z. Row three is (0, −sin,
  // cos) = (0,−1,0).
  EXPECT_TRUE(Near(rx, Rows({1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1})));
}

TEST(D3DXMath, YawPitchRollRollsThenPitchesThenYaws) {
  struct Case {
    float yaw, pitch, roll;
    D3DXVECTOR3 in, out;
  };
  const float q = kHalfPi;
  // With yaw and pitch both a quarter turn, z is pitched about x to −y, and yaw about y leaves −y
  // alone. x is untouched by pitch, and yaw then takes it to −z.
  const Case cases[] = {
      {q, 0, 0, {0, 0, 1}, {1, 0, 0}},  // yaw alone turns about y
      {0, q, 0, {0, 1, 0}, {0, 0, 1}},  // pitch alone about x
      {0, 0, q, {1, 0, 0}, {0, 1, 0}},  // roll alone about z
      {q, q, 0, {0, 0, 1}, {0, -1, 0}},
      {q, q, 0, {1, 0, 0}, {0, 0, -1}},
      {q, q, q, {1, 0, 0}, {1, 0, 0}},  // z: to y; x: to z; y: to x
  };
  for (const Case& c : cases) {
    D3DXMATRIX m;
    D3DXMatrixRotationYawPitchRoll(&m, c.yaw, c.pitch, c.roll);
    EXPECT_TRUE(Near(Apply(c.in, m), c.out)) << c.yaw << " " << c.pitch << " " << c.roll;
    D3DXQUATERNION quat;
    D3DXMATRIX fromQuat;
    D3DXQuaternionRotationYawPitchRoll(&quat, c.yaw, c.pitch, c.roll);
    // The quaternion path must give the same matrix element by element, not just the same effect
    // on the case's one vector.
    D3DXMatrixRotationQuaternion(&fromQuat, &quat);
    EXPECT_TRUE(Near(fromQuat, m)) << "the quaternion form turns the same way";
  }
}

TEST(D3DXMath, InverseAndDeterminant) {
  struct Case {
    const char* name;
    D3DXMATRIX m;
    float det;
    D3DXMATRIX inverse;
  };
  D3DXMATRIX scale, move, ts, identity;
  D3DXMatrixScaling(&scale, 2, 2, 2);
  D3DXMatrixTranslation(&move, 1, 2, 3);
  // ts translates, then scales, so its translation row is (2,4,6) and its determinant is 2³ = 8.
  // The inverse halves first and then subtracts the original move: 0.5 on the diagonal and
  // (−1,−2,−3) in the fourth row.
  D3DXMatrixMultiply(&ts, &move, &scale);
  D3DXMatrixIdentity(&identity);
  // The shear's upper block [[2,1],[1,1]] has determinant 2 − 1 = 1 and inverse [[1,−1],[−1,2]].
  // The axis swap has determinant −1 and is its own inverse.
  const Case cases[] = {
      {"identity", identity, 1, identity},
      {"move then scale", ts, 8, Rows({0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, -1, -2, -3, 1})},
      {"shear", Rows({2, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), 1,
       Rows({1, -1, 0, 0, -1, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
      {"swapped axes", Rows({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), -1,
       Rows({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
      {"scale 2 3 4", Rows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}), 24,
       Rows({0.5f, 0, 0, 0, 0, 1.f / 3, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 1})},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(D3DXMatrixDeterminant(&c.m), c.det, kEps) << c.name;
    D3DXMATRIX inv;
    float det = 0;
    // On success the call returns its output pointer and writes the determinant through the second
    // argument.
    ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &c.m), &inv) << c.name;
    EXPECT_NEAR(det, c.det, kEps) << c.name;
    EXPECT_TRUE(Near(inv, c.inverse)) << c.name;
    // inv × m must give the identity, as a check independent of the hand-worked inverse table.
    EXPECT_TRUE(Near(inv * c.m, identity)) << c.name;
  }
  // The determinant pointer may be null, and the output may alias the input.
  ASSERT_EQ(D3DXMatrixInverse(&ts, nullptr, &ts), &ts) << "in place, no determinant asked";
  EXPECT_TRUE(Near(ts, cases[1].inverse));
}

TEST(D3DXMath, SingularMatrixHasNoInverse) {
  const D3DXMATRIX singular[] = {
      Rows({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1}),  // two rows in line
      Rows({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),  // a flattening scale
      D3DXMATRIX(),
  };
  for (const D3DXMATRIX& m : singular) {
    // The 9s and the det of 5 are sentinels. On failure det must be overwritten with 0 while out
    // stays byte for byte unchanged.
    D3DXMATRIX out = Rows({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    const D3DXMATRIX before = out;
    float det = 5;
    EXPECT_EQ(D3DXMatrixInverse(&out, &det, &m), nullptr);
    EXPECT_EQ(det, 0.f);
    EXPECT_EQ(out, before) << "the output is left alone";
  }
}

TEST(D3DXMath, TransposeIdentityAndElementAccess) {
  const D3DXMATRIX m = Rows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  D3DXMATRIX t;
  D3DXMatrixTranspose(&t, &m);
  EXPECT_EQ(t, Rows({1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}));
  // operator() counts from zero, so (1,2) is the second row, third column, which is 7. The _43
  // member counts from one: fourth row, third column, which is 15.
  EXPECT_EQ(m(1, 2), 7.f);
  EXPECT_EQ(m._43, 15.f);
  D3DXMATRIX id;
  // A default-constructed matrix is all zero rather than the identity.
  EXPECT_FALSE(D3DXMatrixIsIdentity(&id)) << "default is zero";
  D3DXMatrixIdentity(&id);
  EXPECT_TRUE(D3DXMatrixIsIdentity(&id));
  EXPECT_EQ(m + m, m * 2.f);
  EXPECT_EQ((m * 2.f) / 2.f, m);
  EXPECT_EQ(m - m, D3DXMATRIX());
}

TEST(D3DXMath, LookAtBuildsTheViewBasis) {
  struct Case {
    const char* name;
    bool leftHanded;
    D3DXVECTOR3 eye, at, up;
    D3DXMATRIX want;
  };
  // LH: the z axis is normalize(at − eye) and the x axis is up × z. Along +x that gives x =
  // (0,1,0) × (1,0,0) = (0,0,−1), which appears as the first column. The fourth row is −(axis ·
  // eye), so the first case gets z = 100. RH uses z = eye − at = (0,0,−1), which flips x and gives
  // −100.
  const Case cases[] = {
      {"fade camera", true, {0, 0, -100}, {0, 0, 0}, {0, 1, 0},
       Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 100, 1})},
      {"looking along +x", true, {0, 0, 0}, {1, 0, 0}, {0, 1, 0},
       Rows({0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1})},
      {"right-handed fade camera", false, {0, 0, -100}, {0, 0, 0}, {0, 1, 0},
       Rows({-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, -100, 1})},
  };
  for (const Case& c : cases) {
    D3DXMATRIX m;
    if (c.leftHanded)
      D3DXMatrixLookAtLH(&m, &c.eye, &c.at, &c.up);
    else
      D3DXMatrixLookAtRH(&m, &c.eye, &c.at, &c.up);
    EXPECT_TRUE(Near(m, c.want)) << c.name;
  }
  D3DXMATRIX view;
  const D3DXVECTOR3 eye(0, 0, 0), at(1, 0, 0), up(0, 1, 0), ahead(5, 0, 0), left(0, 0, 1);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  // ahead (5,0,0) lies along the view z axis, so its view z is 5. (0,0,1) dotted with the x axis
  // (0,0,−1) gives view x = −1.
  EXPECT_TRUE(Near(Apply(ahead, view), {0, 0, 5})) << "ahead is +z in view space";
  EXPECT_TRUE(Near(Apply(left, view), {-1, 0, 0}));
}

TEST(D3DXMath, ProjectionMatrices) {
  struct Case {
    const char* name;
    D3DXMATRIX got, want;
  };
  D3DXMATRIX fovLH, fovRH, persLH, persRH, orthoLH, orthoRH, offLH, offDown, offRH;
  // The field of view is a quarter turn and the aspect 2, so yScale = cot(π/4) = 1 and xScale =
  // 1/2. The depth terms are zf/(zf − zn) = 101/100 = 1.01 and −zn·zf/(zf − zn) = −1.01. The RH
  // forms negate the 1.01 and the w copy.
  D3DXMatrixPerspectiveFovLH(&fovLH, kHalfPi, 2, 1, 101);
  D3DXMatrixPerspectiveFovRH(&fovRH, kHalfPi, 2, 1, 101);
  D3DXMatrixPerspectiveLH(&persLH, 2, 1, 1, 101);
  D3DXMatrixPerspectiveRH(&persRH, 2, 1, 1, 101);
  // Ortho 800×600 over depth 0..100 gives 2/800 = 0.0025, 2/600 = 1/300 and 1/100 = 0.01. Since zn
  // is 0, the depth offset is 0.
  D3DXMatrixOrthoLH(&orthoLH, 800, 600, 0, 100);
  D3DXMatrixOrthoRH(&orthoRH, 800, 600, 0, 100);
  // Off-centre with left 0, right 640, bottom 0, top 480 gives 2/640 and 2/480 with offsets −1,
  // −1. Depth is 1/199 with offset −1/199. offDown swaps bottom and top, so the y scale turns
  // negative and its offset becomes +1.
  D3DXMatrixOrthoOffCenterLH(&offLH, 0, 640, 0, 480, 1, 200);
  D3DXMatrixOrthoOffCenterLH(&offDown, 0, 640, 480, 0, 0, 1);
  D3DXMatrixOrthoOffCenterRH(&offRH, 0, 640, 0, 480, 1, 200);
  const Case cases[] = {
      {"fov LH", fovLH, Rows({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0})},
      {"fov RH", fovRH, Rows({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.01f, -1, 0, 0, -1.01f, 0})},
      {"perspective LH", persLH, Rows({1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0})},
      {"perspective RH", persRH, Rows({1, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1.01f, -1, 0, 0, -1.01f, 0})},
      {"ortho LH", orthoLH, Rows({0.0025f, 0, 0, 0, 0, 1.f / 300, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 1})},
      {"ortho RH", orthoRH, Rows({0.0025f, 0, 0, 0, 0, 1.f / 300, 0, 0, 0, 0, -0.01f, 0, 0, 0, 0, 1})},
      {"2D layer", offLH,
       Rows({2.f / 640, 0, 0, 0, 0, 2.f / 480, 0, 0, 0, 0, 1.f / 199, 0, -1, -1, -1.f / 199, 1})},
      {"screen, y down", offDown, Rows({2.f / 640, 0, 0, 0, 0, -2.f / 480, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1})},
      {"2D layer RH", offRH,
       Rows({2.f / 640, 0, 0, 0, 0, 2.f / 480, 0, 0, 0, 0, -1.f / 199, 0, -1, -1, -1.f / 199, 1})},
  };
  for (const Case& c : cases) EXPECT_TRUE(Near(c.got, c.want)) << c.name;
  // Depth runs from 0 at the near plane to 1 at the far one.
  const D3DXVECTOR3 nearPoint(0, 0, 1), farPoint(0, 0, 101), corner(640, 480, 200);
  // The near point gives (1·1.01 − 1.01)/1 = 0. The far point gives (101·1.01 − 1.01)/101 = 1. The
  // corner maps to 640·2/640 − 1 = 1 and 200/199 − 1/199 = 1.
  EXPECT_NEAR(Apply(nearPoint, fovLH).z, 0.f, kEps);
  EXPECT_NEAR(Apply(farPoint, fovLH).z, 1.f, kEps);
  EXPECT_TRUE(Near(Apply(corner, offLH), {1, 1, 1}));
}

TEST(D3DXMath, DecomposeSplitsScaleRotationTranslation) {
  D3DXMATRIX s, r, t, m;
  D3DXMatrixScaling(&s, 2, 3, 4);
  D3DXMatrixRotationZ(&r, kHalfPi);
  D3DXMatrixTranslation(&t, 5, 6, 7);
  // The product order is scale, then rotate, then translate, which is the order Decompose is
  // expected to undo.
  m = s * r * t;
  D3DXVECTOR3 scale, move;
  D3DXQUATERNION rotation;
  ASSERT_EQ(D3DXMatrixDecompose(&scale, &rotation, &move, &m), S_OK);
  EXPECT_TRUE(Near(scale, {2, 3, 4}));
  EXPECT_TRUE(Near(move, {5, 6, 7}));
  // A quarter turn about z has half-angle π/4, so xyz = (0,0,sin 45) and w = cos 45.
  const float want[4] = {0, 0, kRoot, kRoot};
  EXPECT_TRUE(Near(&rotation.x, want, 4));
  D3DXMATRIX flat;
  D3DXMatrixScaling(&flat, 1, 0, 1);
  // A zero scale on y leaves no rotation to recover, so Decompose returns D3DERR_INVALIDCALL.
  EXPECT_EQ(D3DXMatrixDecompose(&scale, &rotation, &move, &flat), D3DERR_INVALIDCALL);
}

// ---------------------------------------------------------------------------------------------
// Quaternions
// ---------------------------------------------------------------------------------------------

TEST(D3DXMath, QuaternionsFromAxesAndMatrices) {
  struct Case {
    const char* name;
    D3DXQUATERNION got;
    D3DXQUATERNION want;
  };
  const D3DXVECTOR3 z(0, 0, 1), y(0, 2, 0);
  D3DXQUATERNION az, ay, fromY, fromX180, qx, qy, xThenY, yaw;
  D3DXQuaternionRotationAxis(&az, &z, kHalfPi);
  // The axis of length 2 is normalised before use, giving the same result as a unit y axis.
  D3DXQuaternionRotationAxis(&ay, &y, kHalfPi);
  D3DXMATRIX ry, rx180;
  D3DXMatrixRotationY(&ry, kHalfPi);
  D3DXMatrixRotationX(&rx180, D3DX_PI);
  D3DXQuaternionRotationMatrix(&fromY, &ry);
  // A half turn about x has half-angle π/2, giving (sin 90, 0, 0, cos 90) = (1,0,0,0).
  D3DXQuaternionRotationMatrix(&fromX180, &rx180);
  const D3DXVECTOR3 x(1, 0, 0), yUnit(0, 1, 0);
  D3DXQuaternionRotationAxis(&qx, &x, kHalfPi);
  D3DXQuaternionRotationAxis(&qy, &yUnit, kHalfPi);
  // The product of qx and qy is (0.5,0.5,−0.5,0.5), which is the x turn followed by the y turn, as
  // checked against mx·my below.
  D3DXQuaternionMultiply(&xThenY, &qx, &qy);
  D3DXQuaternionRotationYawPitchRoll(&yaw, kHalfPi, 0, 0);
  const Case cases[] = {
      {"axis z", az, {0, 0, kRoot, kRoot}},
      {"axis y of length 2", ay, {0, kRoot, 0, kRoot}},
      {"from the y rotation", fromY, {0, kRoot, 0, kRoot}},
      {"from a half turn about x", fromX180, {1, 0, 0, 0}},
      {"x then y", xThenY, {0.5f, 0.5f, -0.5f, 0.5f}},
      {"yaw", yaw, {0, kRoot, 0, kRoot}},
  };
  for (const Case& c : cases) EXPECT_TRUE(Near(&c.got.x, &c.want.x, 4)) << c.name;

  // The product is the rotation of the first followed by the second, as with matrices.
  D3DXMATRIX mx, my, fromProduct;
  D3DXMatrixRotationQuaternion(&mx, &qx);
  D3DXMatrixRotationQuaternion(&my, &qy);
  D3DXMatrixRotationQuaternion(&fromProduct, &xThenY);
  EXPECT_TRUE(Near(fromProduct, mx * my));
  // The x quarter turn leaves x alone, then the y quarter turn takes x to −z.
  EXPECT_TRUE(Near(Apply({1, 0, 0}, fromProduct), {0, 0, -1}));
  D3DXQUATERNION viaOperator = qx;
  viaOperator *= qy;
  EXPECT_TRUE(Near(&viaOperator.x, &xThenY.x, 4));
  D3DXMATRIX rzFromQuat, rz;
  D3DXMatrixRotationQuaternion(&rzFromQuat, &az);
  D3DXMatrixRotationZ(&rz, kHalfPi);
  EXPECT_TRUE(Near(rzFromQuat, rz));
}

TEST(D3DXMath, QuaternionArithmetic) {
  // q has length sqrt(9 + 16) = 5 and normalises to (0,0,0.6,0.8).
  const D3DXQUATERNION q(0, 0, 3, 4), id(0, 0, 0, 1);
  D3DXQUATERNION out;
  EXPECT_EQ(D3DXQuaternionLength(&q), 5.f);
  EXPECT_EQ(D3DXQuaternionLengthSq(&q), 25.f);
  D3DXQuaternionNormalize(&out, &q);
  EXPECT_EQ(out, D3DXQUATERNION(0, 0, 0.6f, 0.8f));
  const D3DXQUATERNION unit = out;
  // For a unit quaternion the inverse is the conjugate: xyz is negated and w is kept.
  D3DXQuaternionInverse(&out, &unit);
  const float inverse[4] = {0, 0, -0.6f, 0.8f};
  EXPECT_TRUE(Near(&out.x, inverse, 4));
  const D3DXQUATERNION two(0, 0, 0, 2);
  // A non-unit quaternion is inverted as conjugate / lengthSq: (0,0,0,2)/4 = (0,0,0,0.5).
  D3DXQuaternionInverse(&out, &two);
  EXPECT_EQ(out, D3DXQUATERNION(0, 0, 0, 0.5f));
  const D3DXQUATERNION zero;
  // The zero quaternion stays zero rather than dividing by zero length.
  D3DXQuaternionNormalize(&out, &zero);
  EXPECT_EQ(out, zero);
  const D3DXQUATERNION any(1, 2, 3, 4);
  D3DXQuaternionConjugate(&out, &any);
  EXPECT_EQ(out, D3DXQUATERNION(-1, -2, -3, 4));
  // The dot product with the identity picks out w, here 4.
  EXPECT_EQ(D3DXQuaternionDot(&any, &id), 4.f);
  D3DXQuaternionIdentity(&out);
  EXPECT_TRUE(D3DXQuaternionIsIdentity(&out));
  EXPECT_FALSE(D3DXQuaternionIsIdentity(&any));

  const D3DXQUATERNION yQuarter(0, kRoot, 0, kRoot);
  D3DXVECTOR3 axis;
  float angle = 0;
  // The axis comes back as the unnormalised xyz part, (0, kRoot, 0). The angle is 2·acos(w) =
  // 2·π/4 = π/2.
  D3DXQuaternionToAxisAngle(&yQuarter, &axis, &angle);
  EXPECT_TRUE(Near(axis, {0, kRoot, 0}));
  EXPECT_NEAR(angle, kHalfPi, kEps);
}

TEST(D3DXMath, SlerpTakesTheShorterArc) {
  const D3DXQUATERNION identity(0, 0, 0, 1), quarterZ(0, 0, kRoot, kRoot);
  // Half of a quarter turn about z is an eighth turn, with half-angle π/8.
  const D3DXQUATERNION eighthZ(0, 0, std::sin(D3DX_PI / 8), std::cos(D3DX_PI / 8));
  struct Case {
    const char* name;
    D3DXQUATERNION to;
    float t;
    D3DXQUATERNION want;
  };
  // −quarterZ is the same rotation with the opposite sign. Slerp must take the shorter arc and
  // land on eighthZ rather than going the long way round.
  const Case cases[] = {
      {"start", quarterZ, 0, identity},
      {"end", quarterZ, 1, quarterZ},
      {"half way", quarterZ, 0.5f, eighthZ},
      {"the same rotation negated", -quarterZ, 0.5f, eighthZ},
      {"no turn at all", identity, 0.3f, identity},
  };
  for (const Case& c : cases) {
    D3DXQUATERNION out;
    D3DXQuaternionSlerp(&out, &identity, &c.to, c.t);
    EXPECT_TRUE(Near(&out.x, &c.want.x, 4)) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// Planes and colours
// ---------------------------------------------------------------------------------------------

TEST(D3DXMath, PlanesFromPointsAndNormals) {
  struct Case {
    const char* name;
    D3DXVECTOR3 a, b, c;
    D3DXPLANE want;
  };
  // The normal is (b − a) × (c − a), normalised, with d = −n·a. For x = 2: (0,4,0) × (0,0,3) =
  // (12,0,0), which becomes (1,0,0) with d = −2. For z = 5: (0,1,0) × (1,0,0) = (0,0,−1) with d =
  // 5.
  const Case cases[] = {
      {"floor, counter-clockwise from above", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1, 0}},
      {"z = 5, facing -z", {0, 0, 5}, {0, 1, 5}, {1, 0, 5}, {0, 0, -1, 5}},
      {"x = 2, unnormalised edges", {2, 0, 0}, {2, 4, 0}, {2, 0, 3}, {1, 0, 0, -2}},
  };
  for (const Case& c : cases) {
    D3DXPLANE p;
    ASSERT_EQ(D3DXPlaneFromPoints(&p, &c.a, &c.b, &c.c), &p);
    EXPECT_TRUE(Near(&p.a, &c.want.a, 4)) << c.name;
  }
  D3DXPLANE p;
  const D3DXVECTOR3 point(1, 2, 3), up(0, 1, 0);
  // d = −(normal · point) = −2, while the normal is kept as given.
  D3DXPlaneFromPointNormal(&p, &point, &up);
  EXPECT_EQ(p, D3DXPLANE(0, 1, 0, -2));
  const D3DXPLANE big(0, 3, 4, 10), zero;
  // All four terms are divided by |(a,b,c)| = 5, so d goes from 10 to 2. The zero plane stays
  // zero.
  D3DXPlaneNormalize(&p, &big);
  const float normalised[4] = {0, 0.6f, 0.8f, 2};
  EXPECT_TRUE(Near(&p.a, normalised, 4));
  D3DXPlaneNormalize(&p, &zero);
  EXPECT_EQ(p, zero);
  // Scale multiplies all four terms, d included.
  D3DXPlaneScale(&p, &big, 0.5f);
  EXPECT_EQ(p, D3DXPLANE(0, 1.5f, 2, 5));
}

TEST(D3DXMath, PlaneDistancesAndLines) {
  const D3DXPLANE z5(0, 0, 1, -5);
  const D3DXVECTOR3 v(1, 2, 3);
  const D3DXVECTOR4 v4(1, 2, 3, 2);
  // DotCoord uses w = 1: 3 − 5 = −2. DotNormal drops d and gives 3. Dot uses the given w: 3 − 2·5
  // = −7.
  EXPECT_EQ(D3DXPlaneDotCoord(&z5, &v), -2.f);
  EXPECT_EQ(D3DXPlaneDotNormal(&z5, &v), 3.f);
  EXPECT_EQ(D3DXPlaneDot(&z5, &v4), -7.f);
  struct Case {
    const char* name;
    D3DXVECTOR3 from, to;
    bool hits;
    D3DXVECTOR3 at;
  };
  // The line runs past both endpoints, so a segment ending at z = 1 still meets z = 5. A parallel
  // line returns null.
  const Case cases[] = {
      {"beyond the segment's end", {0, 0, 0}, {0, 0, 1}, true, {0, 0, 5}},
      {"through it", {1, 1, 0}, {1, 1, 10}, true, {1, 1, 5}},
      {"from the far side", {2, 0, 9}, {2, 0, 7}, true, {2, 0, 5}},
      {"parallel", {0, 0, 0}, {1, 0, 0}, false, {}},
  };
  for (const Case& c : cases) {
    // The −9s show whether anything is written, but at is checked only on hits.
    D3DXVECTOR3 at(-9, -9, -9);
    D3DXVECTOR3* r = D3DXPlaneIntersectLine(&at, &z5, &c.from, &c.to);
    EXPECT_EQ(r != nullptr, c.hits) << c.name;
    if (c.hits) {
      EXPECT_TRUE(Near(at, c.at)) << c.name;
    }
  }
  // A plane moves with the inverse transpose of the transform.
  D3DXMATRIX move, inverse, inverseTranspose;
  D3DXMatrixTranslation(&move, 0, 2, 0);
  // The inverse of a move by (0,2,0) moves by −2. After the transpose, that −2 sits at _24, so
  // ground (0,1,0,0) picks up d = −2, the plane y = 2.
  D3DXMatrixInverse(&inverse, nullptr, &move);
  D3DXMatrixTranspose(&inverseTranspose, &inverse);
  const D3DXPLANE ground(0, 1, 0, 0);
  D3DXPLANE moved;
  D3DXPlaneTransform(&moved, &ground, &inverseTranspose);
  EXPECT_EQ(moved, D3DXPLANE(0, 1, 0, -2));
}

TEST(D3DXMath, ColoursConvertToAndFromPackedArgb) {
  // The bytes run from high to low as alpha, red, green, blue, each divided by 255: 0x40 gives
  // 64/255 and 0x80 gives 128/255.
  const D3DXCOLOR unpacked(DWORD(0x80FF4000));
  EXPECT_FLOAT_EQ(unpacked.r, 1.f);
  EXPECT_FLOAT_EQ(unpacked.g, 64.f / 255);
  EXPECT_FLOAT_EQ(unpacked.b, 0.f);
  EXPECT_FLOAT_EQ(unpacked.a, 128.f / 255);
  struct Case {
    D3DXCOLOR c;
    DWORD packed;
  };
  // Packing clamps to 0..1 and rounds to nearest. 2 becomes 0xFF and −1 becomes 0x00. 0.25·255 =
  // 63.75 becomes 0x40, and 0.5·255 = 127.5 becomes 0x80.
  const Case cases[] = {
      {{1, 0, 1, 1}, 0xFFFF00FF},     {{0.5f, 0.5f, 0.5f, 0.5f}, 0x80808080},
      {{2, -1, 0.25f, 1}, 0xFFFF0040}, {{0, 0, 0, 0}, 0x00000000},
      {D3DXCOLOR(DWORD(0x12345678)), 0x12345678},
  };
  for (const Case& c : cases) EXPECT_EQ(DWORD(c.c), c.packed);
  const D3DCOLORVALUE value = D3DXCOLOR(0.1f, 0.2f, 0.3f, 0.4f);
  EXPECT_FLOAT_EQ(value.b, 0.3f);
  // Scaling by a float applies to alpha as well.
  EXPECT_EQ(D3DXCOLOR(1, 0, 1, 1) * 0.5f, D3DXCOLOR(0.5f, 0, 0.5f, 0.5f));
}

TEST(D3DXMath, ColourFunctions) {
  struct Case {
    const char* name;
    D3DXCOLOR got, want;
  };
  const D3DXCOLOR black(0, 0, 0, 0), warm(1, 0.5f, 0.25f, 1), red(1, 0, 0, 1), mid(0.75f, 0.25f, 0.5f, 0.3f);
  D3DXCOLOR lerp, modulate, negative, scale, add, sub, grey, vivid, contrast;
  D3DXColorLerp(&lerp, &black, &warm, 0.5f);
  D3DXColorModulate(&modulate, &warm, &mid);
  D3DXColorNegative(&negative, &mid);
  D3DXColorScale(&scale, &warm, 2);
  D3DXColorAdd(&add, &warm, &mid);
  D3DXColorSubtract(&sub, &warm, &mid);
  D3DXColorAdjustSaturation(&grey, &red, 0);
  D3DXColorAdjustSaturation(&vivid, &red, 2);
  D3DXColorAdjustContrast(&contrast, &mid, 2);
  // Saturation blends from grey, where grey = luminance; red alone gives 0.2125. The result is
  // grey + s·(c − grey), so s = 2 gives 0.2125 + 2·0.7875 = 1.7875 and −0.2125. Contrast is 0.5 +
  // s·(c − 0.5), which keeps alpha. None of these clamp.
  const Case cases[] = {
      {"lerp, alpha too", lerp, {0.5f, 0.25f, 0.125f, 0.5f}},
      {"modulate", modulate, {0.75f, 0.125f, 0.125f, 0.3f}},
      {"negative keeps alpha", negative, {0.25f, 0.75f, 0.5f, 0.3f}},
      {"scale", scale, {2, 1, 0.5f, 2}},
      {"add", add, {1.75f, 0.75f, 0.75f, 1.3f}},
      {"subtract", sub, {0.25f, 0.25f, -0.25f, 0.7f}},
      {"no saturation is grey", grey, {0.2125f, 0.2125f, 0.2125f, 1}},
      {"double saturation", vivid, {1.7875f, -0.2125f, -0.2125f, 1}},
      {"double contrast", contrast, {1, 0, 0.5f, 0.3f}},
  };
  for (const Case& c : cases) EXPECT_TRUE(Near(&c.got.r, &c.want.r, 4)) << c.name;
}

// ---------------------------------------------------------------------------------------------
// Vertex formats and geometry helpers
// ---------------------------------------------------------------------------------------------

TEST(D3DXMath, FvfVertexSizes) {
  struct Case {
    DWORD fvf;
    UINT size;
  };
  // Sizes are sums of parts: 12 (XYZ) + 12 (normal) + 8 (two floats) = 32, and 16 (XYZRHW) + 4 + 8
  // = 28. TEXCOORDSIZE3(1) makes set one 12 bytes, giving 12 + 8 + 12. Three betas add 12 to the
  // position, and XYZW 16 + 4 + 4 = 24. Nine texture sets are invalid and report 0.
  const Case cases[] = {
      {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 32},    // the engine's plane
      {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, 28},  // the fade quad
      {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2, 32},
      {D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(1), 32},
      {D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE1(0), 16},
      {D3DFVF_XYZB3 | D3DFVF_LASTBETA_UBYTE4, 24},
      {D3DFVF_XYZW | D3DFVF_PSIZE | D3DFVF_SPECULAR, 24},
      {0, 0},
      {D3DFVF_XYZ | 0x900, 0},  // nine texture sets
  };
  // The failing flags are printed in hex so the bit groups can be read.
  for (const Case& c : cases) EXPECT_EQ(D3DXGetFVFVertexSize(c.fvf), c.size) << std::hex << c.fvf;
}

TEST(D3DXMath, DeclaratorFromFvf) {
  D3DVERTEXELEMENT9 d[MAX_FVF_DECL_SIZE];
  ASSERT_EQ(D3DXDeclaratorFromFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, d), D3D_OK);
  // The length counts elements before the D3DDECL_END marker. The loop below runs to index 3 so
  // the marker itself is compared too.
  ASSERT_EQ(D3DXGetDeclLength(d), 3u);
  const D3DVERTEXELEMENT9 plane[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                     {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                     {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                     D3DDECL_END()};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d[i].Offset, plane[i].Offset) << i;
    EXPECT_EQ(d[i].Type, plane[i].Type) << i;
    EXPECT_EQ(d[i].Usage, plane[i].Usage) << i;
    EXPECT_EQ(d[i].Stream, plane[i].Stream) << i;
  }
  EXPECT_EQ(D3DXGetDeclVertexSize(d, 0), 32u);

  // XYZB2 with LASTBETA_UBYTE4 spends the last beta on four blend indices, leaving one float
  // weight. Diffuse and specular then become COLOR usage indices 0 and 1 at offsets 20 and 24.
  ASSERT_EQ(D3DXDeclaratorFromFVF(D3DFVF_XYZB2 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_DIFFUSE | D3DFVF_SPECULAR, d),
            D3D_OK);
  struct Want {
    WORD offset;
    BYTE type, usage, index;
  };
  const Want skinned[] = {{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
                          {12, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_BLENDWEIGHT, 0},
                          {16, D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES, 0},
                          {20, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0},
                          {24, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1}};
  ASSERT_EQ(D3DXGetDeclLength(d), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(d[i].Offset, skinned[i].offset) << i;
    EXPECT_EQ(d[i].Type, skinned[i].type) << i;
    EXPECT_EQ(d[i].Usage, skinned[i].usage) << i;
    EXPECT_EQ(d[i].UsageIndex, skinned[i].index) << i;
  }
  // Pre-transformed XYZRHW maps to POSITIONT, and TEXCOORDSIZE4(0) widens set zero to FLOAT4.
  ASSERT_EQ(D3DXDeclaratorFromFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE4(0), d), D3D_OK);
  EXPECT_EQ(d[0].Usage, D3DDECLUSAGE_POSITIONT);
  EXPECT_EQ(d[1].Type, D3DDECLTYPE_FLOAT4);
  EXPECT_EQ(D3DXDeclaratorFromFVF(D3DFVF_XYZ | 0x900, d), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXDeclaratorFromFVF(D3DFVF_XYZB5, d), D3DERR_INVALIDCALL) << "five weights have no type";
}

TEST(D3DXMath, BoundingBoxAndSphereOverStridedVertices) {
  struct Vertex {
    D3DXVECTOR3 p;
    float extra[5];
  };
  const Vertex v[] = {{{1, 0, 0}, {}}, {{-1, 0, 0}, {}}, {{0, 3, 0}, {}}, {{0, -3, 2}, {}}};
  D3DXVECTOR3 lo, hi, center;
  float radius = 0;
  // The stride of sizeof(Vertex) steps over the five extra floats after each position.
  ASSERT_EQ(D3DXComputeBoundingBox(&v[0].p, 4, sizeof(Vertex), &lo, &hi), D3D_OK);
  EXPECT_EQ(lo, D3DXVECTOR3(-1, -3, 0));
  EXPECT_EQ(hi, D3DXVECTOR3(1, 3, 2));
  // Only the first three vertices count. The centre is their mean, ((1 − 1 + 0)/3, 3/3, 0) =
  // (0,1,0). The radius is the farthest distance from it: (0,3,0) lies 2 away and (±1,0,0) lie √2
  // away.
  ASSERT_EQ(D3DXComputeBoundingSphere(&v[0].p, 3, sizeof(Vertex), &center, &radius), D3D_OK);
  EXPECT_TRUE(Near(center, {0, 1, 0})) << "the average of the positions";
  EXPECT_NEAR(radius, 2.f, kEps);
  // A count of zero and a null position pointer are both rejected.
  EXPECT_EQ(D3DXComputeBoundingBox(&v[0].p, 0, sizeof(Vertex), &lo, &hi), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXComputeBoundingSphere(nullptr, 3, 12, &center, &radius), D3DERR_INVALIDCALL);
}

TEST(D3DXMath, RayMeetsTriangle) {
  const D3DXVECTOR3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
  struct Case {
    const char* name;
    D3DXVECTOR3 from, dir;
    bool hit;
    float u, v, dist;
  };
  // The hit point is a + u(b − a) + v(c − a), so u and v are the weights of b and c. dist is
  // measured in lengths of dir, so dir (0,0,2) from z = −1 reaches z = 0 at 0.5. Back-facing hits
  // count, while hits behind the start and rays along the plane do not.
  const Case cases[] = {
      {"straight on", {0.25f, 0.25f, -1}, {0, 0, 1}, true, 0.25f, 0.25f, 1},
      {"longer direction", {0.5f, 0.25f, -1}, {0, 0, 2}, true, 0.5f, 0.25f, 0.5f},
      {"from the back side", {0.1f, 0.2f, 3}, {0, 0, -1}, true, 0.1f, 0.2f, 3},
      {"outside", {2, 2, -1}, {0, 0, 1}, false, 0, 0, 0},
      {"behind the start", {0.25f, 0.25f, 1}, {0, 0, 1}, false, 0, 0, 0},
      {"along the plane", {-1, 0.25f, 0}, {1, 0, 0}, false, 0, 0, 0},
  };
  for (const Case& k : cases) {
    // Outputs are preset to −1 but compared only on hits.
    float u = -1, v = -1, dist = -1;
    EXPECT_EQ(D3DXIntersectTri(&a, &b, &c, &k.from, &k.dir, &u, &v, &dist), k.hit ? TRUE : FALSE) << k.name;
    if (k.hit) {
      EXPECT_NEAR(u, k.u, kEps) << k.name;
      EXPECT_NEAR(v, k.v, kEps) << k.name;
      EXPECT_NEAR(dist, k.dist, kEps) << k.name;
    }
  }
}

}  // namespace
