// The broad phase of the collision pass: a uniform grid over the bounding spheres of one bucket,
// asked for the spheres that may touch a given sphere. It only ever answers too many, never too
// few: a sphere that is far larger than the rest, or whose centre or radius is not a finite number,
// is kept aside and named in every answer; a sphere that moved more than the grid's slack since it
// was placed (the collision pass watches for that) is set aside the same way.
//
// Main thread only. Building reuses the grid's arrays, so a pass allocates only while it grows.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/d3dx9/d3dx9math.h"

struct GO_sphere_s {
  D3DXVECTOR3 centre;
  float radius;
};

class GO_CSphereGrid {
 public:
  // Places n spheres; sphere i keeps the index i in the answers.
  void Build(const GO_sphere_s* spheres, int n);
  // Appends (in no order, a sphere possibly twice) the index of every sphere that may touch the
  // sphere (centre, radius) with the distance test of the collision pass: all those within the
  // sum of the radii, and more. A query whose centre or radius is not finite touches nothing and
  // gets the spheres kept aside only.
  void Query(const D3DXVECTOR3& centre, float radius, std::vector<int>* out) const;
  // False when sphere i, now at (centre, radius), might no longer be found where it was placed.
  bool Holds(int i, const D3DXVECTOR3& centre, float radius) const;
  // Sphere i is named in every answer from now on.
  void SetAside(int i);
  bool Aside(int i) const { return aside_flag_[size_t(i)] != 0; }
  int Count() const { return int(placed_.size()); }

 private:
  // The cell coordinate of x on axis k, held inside the grid (monotone in x, so a range of
  // positions maps to a range of cells that holds every sphere between them).
  int Cell(double x, int k) const;

  std::vector<GO_sphere_s> placed_;   // where each sphere was placed
  std::vector<uint8_t> aside_flag_;
  std::vector<int> aside_;
  std::vector<int> cell_of_;          // per sphere, its cell (-1 aside)
  std::vector<int> cell_start_;       // per cell, its first entry in order_; one more at the end
  std::vector<int> order_;            // the placed spheres by cell
  double origin_[3] = {0, 0, 0};
  double cell_ = 1.0;                 // edge of a cell
  int dims_[3] = {1, 1, 1};
  double radius_max_ = 0.0;           // largest radius among the placed spheres (0 for negatives)
  double slack_ = 0.0;                // how far a placed sphere may move and still be found
  std::vector<float> radii_;          // scratch of Build
  std::vector<int> fill_;
};
