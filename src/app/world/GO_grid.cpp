#include "app/world/GO_grid.h"

#include <algorithm>
#include <cmath>

namespace {

bool Finite(const D3DXVECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

double Axis(const D3DXVECTOR3& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

}  // namespace

void GO_CSphereGrid::Build(const GO_sphere_s* spheres, int n) {
  n = std::max(n, 0);
  placed_.assign(spheres, spheres + n);
  aside_flag_.assign(size_t(n), 0);
  aside_.clear();
  cell_of_.assign(size_t(n), -1);
  // A sphere far larger than most would make every cell large: it is kept aside instead. "Most" is
  // nine in ten, so a few large spheres (a level's big objects) never set the cell size.
  std::vector<float>& radii = radii_;
  radii.clear();
  for (const GO_sphere_s& s : placed_)
    if (Finite(s.centre) && std::isfinite(s.radius)) radii.push_back(std::max(s.radius, 0.f));
  float large = INFINITY;
  if (!radii.empty()) {
    auto p90 = radii.begin() + std::ptrdiff_t(radii.size() * 9 / 10);
    std::nth_element(radii.begin(), p90, radii.end());
    if (*p90 > 0.f) large = 4.f * *p90;
  }
  double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  radius_max_ = 0.0;
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const GO_sphere_s& s = placed_[size_t(i)];
    if (!Finite(s.centre) || !std::isfinite(s.radius) || s.radius > large) {
      aside_flag_[size_t(i)] = 1;
      aside_.push_back(i);
      continue;
    }
    radius_max_ = std::max(radius_max_, double(std::max(s.radius, 0.f)));
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], Axis(s.centre, k));
      hi[k] = std::max(hi[k], Axis(s.centre, k));
    }
    ++count;
  }
  if (count == 0) {
    cell_start_.assign(2, 0);
    order_.clear();
    dims_[0] = dims_[1] = dims_[2] = 1;
    origin_[0] = origin_[1] = origin_[2] = 0.0;
    cell_ = 1.0;
    slack_ = 0.0;
    return;
  }
  double extent = 0.0;
  for (int k = 0; k < 3; ++k) {
    origin_[k] = lo[k];
    extent = std::max(extent, hi[k] - lo[k]);
  }
  // Cells hold two of the largest spheres side by side and the slack on either side; points get
  // cells of about their mean spacing.
  double base = 2.0 * radius_max_;
  if (!(base > 0.0)) base = extent > 0.0 ? extent / std::cbrt(double(count)) : 1.0;
  slack_ = 0.25 * base;
  cell_ = base + 2.0 * slack_;
  // At most about eight cells a sphere: a spread beyond that makes the cells larger, not more. A
  // spread beyond the range of doubles makes one cell of everything.
  const double budget = 8.0 * count + 64.0;
  for (int tries = 0;; ++tries) {
    double cells = 1.0;
    for (int k = 0; k < 3; ++k) cells *= std::floor((hi[k] - lo[k]) / cell_) + 1.0;
    if (cells <= budget) break;
    if (!std::isfinite(extent) || !std::isfinite(cells) || tries == 64) {
      cell_ = INFINITY;
      break;
    }
    cell_ *= std::max(1.01, std::cbrt(cells / budget));
  }
  for (int k = 0; k < 3; ++k) dims_[k] = std::isfinite(cell_) ? int(std::floor((hi[k] - lo[k]) / cell_)) + 1 : 1;
  const int cells = dims_[0] * dims_[1] * dims_[2];
  cell_start_.assign(size_t(cells) + 1, 0);
  for (int i = 0; i < n; ++i) {
    if (aside_flag_[size_t(i)]) continue;
    const D3DXVECTOR3& c = placed_[size_t(i)].centre;
    const int cell = (Cell(c.x, 0) * dims_[1] + Cell(c.y, 1)) * dims_[2] + Cell(c.z, 2);
    cell_of_[size_t(i)] = cell;
    ++cell_start_[size_t(cell) + 1];
  }
  for (int c = 0; c < cells; ++c) cell_start_[size_t(c) + 1] += cell_start_[size_t(c)];
  order_.assign(size_t(count), 0);
  std::vector<int>& fill = fill_;
  fill.assign(cell_start_.begin(), cell_start_.end() - 1);
  for (int i = 0; i < n; ++i)
    if (cell_of_[size_t(i)] >= 0) order_[size_t(fill[size_t(cell_of_[size_t(i)])]++)] = i;
}

int GO_CSphereGrid::Cell(double x, int k) const {
  const double v = std::floor((x - origin_[k]) / cell_);
  if (!(v > 0.0)) return 0;
  if (v >= double(dims_[k] - 1)) return dims_[k] - 1;
  return int(v);
}

void GO_CSphereGrid::Query(const D3DXVECTOR3& centre, float radius, std::vector<int>* out) const {
  out->insert(out->end(), aside_.begin(), aside_.end());
  if (order_.empty() || !Finite(centre) || !std::isfinite(radius)) return;
  // The collision pass compares in single precision: the reach is widened far beyond its rounding.
  const double r = std::max(double(radius), 0.0) + radius_max_ + slack_;
  const double c[3] = {centre.x, centre.y, centre.z};
  const double size = std::max({std::fabs(c[0]), std::fabs(c[1]), std::fabs(c[2])});
  const double reach = r * (1.0 + 1e-5) + 1e-6 * (2.0 * size + r);
  int from[3], to[3];
  for (int k = 0; k < 3; ++k) {
    from[k] = Cell(c[k] - reach, k);
    to[k] = Cell(c[k] + reach, k);
  }
  for (int x = from[0]; x <= to[0]; ++x)
    for (int y = from[1]; y <= to[1]; ++y) {
      const int row = (x * dims_[1] + y) * dims_[2];
      // The cells of one row along z are one run of the order.
      const int begin = cell_start_[size_t(row + from[2])], end = cell_start_[size_t(row + to[2]) + 1];
      out->insert(out->end(), order_.begin() + begin, order_.begin() + end);
    }
}

bool GO_CSphereGrid::Holds(int i, const D3DXVECTOR3& centre, float radius) const {
  if (aside_flag_[size_t(i)]) return true;
  if (!Finite(centre) || !(double(std::max(radius, 0.f)) <= radius_max_)) return false;
  const D3DXVECTOR3& p = placed_[size_t(i)].centre;
  for (int k = 0; k < 3; ++k)
    if (!(std::fabs(Axis(centre, k) - Axis(p, k)) <= slack_)) return false;
  return true;
}

void GO_CSphereGrid::SetAside(int i) {
  if (aside_flag_[size_t(i)]) return;
  aside_flag_[size_t(i)] = 1;
  aside_.push_back(i);
}
