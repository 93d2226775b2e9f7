// Rigid-body motion: the Euler step with drag, the box inertia, the static and two-body responses.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/world/GO_object.h"

namespace {

TEST(Physics, ABodyAtRestStaysAtRest) {
  CGameObject o;
  o.nxt->force = D3DXVECTOR3(1, 2, 3);
  o.nxt->torque = D3DXVECTOR3(4, 5, 6);
  const GO_phys_state_s before = *o.cur;
  o.Integrate(0.01f);
  EXPECT_EQ(o.nxt->position, before.position);
  EXPECT_EQ(o.nxt->velocity, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(o.nxt->force, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(o.nxt->torque, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(o.nxt->orientation, before.orientation);
}

TEST(Physics, OneStepMovesByTheOldVelocityAndDrags) {
  CGameObject o;
  o.cur->position = D3DXVECTOR3(1, 0, 0);
  o.cur->velocity = D3DXVECTOR3(10, 0, 0);
  o.Integrate(0.01f);
  EXPECT_FLOAT_EQ(o.nxt->position.x, 1.1f);
  EXPECT_FLOAT_EQ(o.nxt->velocity.x, 9.9996f);
  // Without the integrate flag the position stays, the velocity still drags.
  o.integrate = 0;
  o.Integrate(0.01f);
  EXPECT_FLOAT_EQ(o.nxt->position.x, 1.f);
}

TEST(Physics, AngularMomentumDecaysAndTheOrientationStaysOrthonormal) {
  CGameObject o;
  o.cur->angular_momentum = D3DXVECTOR3(0, 2, 0);
  o.cur->angular_velocity = D3DXVECTOR3(0.5f, 3, 1);
  o.Integrate(0.01f);
  EXPECT_FLOAT_EQ(o.nxt->angular_momentum.y, 2 * (1 - 0.8f * 0.01f));
  for (int i = 0; i < 2000; ++i) {
    o.SwapPhysicState();
    o.cur->angular_velocity = D3DXVECTOR3(0.5f, 3, 1);
    o.Integrate(0.01f);
  }
  const D3DXMATRIX& m = o.nxt->orientation;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const float dot = m.m[0][r] * m.m[0][c] + m.m[1][r] * m.m[1][c] + m.m[2][r] * m.m[2][c];
      EXPECT_NEAR(dot, r == c ? 1.f : 0.f, 1e-5f);
    }
}

TEST(Physics, BoxInertiaPairsXWithZFirst) {
  CGameObject o;
  o.SetBoxInertia(D3DXVECTOR3(2, 4, 6));
  EXPECT_NEAR(1 / o.body_inv_inertia._11, 83.33f, 0.01f);
  EXPECT_NEAR(1 / o.body_inv_inertia._22, 41.67f, 0.01f);
  EXPECT_NEAR(1 / o.body_inv_inertia._33, 108.33f, 0.01f);
  // A flat box has no inverse: the inverse inertia stays as it was.
  const D3DXMATRIX kept = o.body_inv_inertia;
  o.SetBoxInertia(D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(o.body_inv_inertia, kept);
}

TEST(Physics, BodiesRespondToTheirRelativeVelocity) {
  struct Case {
    D3DXVECTOR3 vB, vA;
    int result;
  };
  // n points from A to B (B on +x of A).
  const Case cases[] = {
      {{-2, 0, 0}, {0, 0, 0}, 1},   // B runs into a resting A
      {{0, 0, 0}, {2, 0, 0}, 1},    // A runs into a resting B: the case a one-sided rule misses
      {{2, 0, 0}, {0, 0, 0}, 0},    // separating
      {{1, 0, 0}, {1, 0, 0}, 0},    // moving together
      {{0, 3, 0}, {0, 0, 0}, 0},    // sliding past
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vB.x << " " << c.vA.x);
    CGameObject a, b;
    b.nxt->position = D3DXVECTOR3(2, 0, 0);
    b.nxt->velocity = c.vB;
    a.nxt->velocity = c.vA;
    const D3DXVECTOR3 n(1, 0, 0);
    const float before = b.nxt->velocity.x * b.mass + a.nxt->velocity.x * a.mass;
    EXPECT_EQ(GO_CObjectPosPhysic::CollideBodies(D3DXVECTOR3(1, 0, 0), n, &b, &a, D3DXVECTOR3(1, 0, 0)), c.result);
    const float after = b.nxt->velocity.x * b.mass + a.nxt->velocity.x * a.mass;
    EXPECT_NEAR(after, before, 1e-3f);  // momentum is kept
    if (c.result) {
      // Equal masses, restitution about 1: the velocities are about exchanged and now separate.
      EXPECT_NEAR(b.nxt->velocity.x, c.vA.x, 0.01f);
      EXPECT_NEAR(a.nxt->velocity.x, c.vB.x, 0.01f);
    } else {
      EXPECT_EQ(b.nxt->velocity, c.vB);
      EXPECT_EQ(a.nxt->velocity, c.vA);
    }
  }
}

TEST(Physics, CollideStatic) {
  // Against the surface: the normal component bounces back.
  CGameObject o;
  o.nxt->velocity = D3DXVECTOR3(0, -3, 0);
  D3DXVECTOR3 a(0, -1, 0);
  EXPECT_EQ(o.CollideStatic(D3DXVECTOR3(0, -1, 0), D3DXVECTOR3(0, 2, 0), &a), 1);
  EXPECT_NEAR(o.nxt->velocity.y, 3.003f, 1e-3f);
  // Leaving the surface with the contact behind: nothing, and the caller's direction is normalised.
  o.nxt->velocity = D3DXVECTOR3(0, 2, 0);
  D3DXVECTOR3 behind(0, -4, 0);
  EXPECT_EQ(o.CollideStatic(D3DXVECTOR3(0, -1, 0), D3DXVECTOR3(0, 1, 0), &behind), 0);
  EXPECT_EQ(behind, D3DXVECTOR3(0, -1, 0));
  // Leaving with the contact ahead: the whole velocity is reversed.
  D3DXVECTOR3 ahead(0, 1, 0);
  EXPECT_EQ(o.CollideStatic(D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 1, 0), &ahead), 1);
  EXPECT_EQ(o.nxt->velocity, D3DXVECTOR3(0, -2, 0));
}

TEST(Physics, TimerModes) {
  struct Case {
    float time, tick;
    int count;
    std::vector<int> steps;  // results of steps of 0.25 s
  };
  const Case cases[] = {
      {0.5f, 0, 0, {0, 0, 1, 0, 0, 0}},      // one run-out, once
      {0, 0.6f, 1, {0, 0, 2, 0, 2, 0}},      // ticks for ever, whatever the count
      {1.f, 0.6f, 0, {0, 0, 2, 0, 1, 0}},    // ticks until the time runs out, then one run-out
      {0, 0, 0, {0, 0, 0, 0, 0, 0}},         // off
  };
  for (const Case& c : cases) {
    GO_timer_s t;
    t.Set(c.time, c.tick, c.count);
    std::vector<int> got;
    for (size_t i = 0; i < c.steps.size(); ++i) got.push_back(t.Step(0.25f));
    EXPECT_EQ(got, c.steps) << c.time << " " << c.tick;
  }
}

}  // namespace
