#include "eigenproblem/group_velocity.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>

#include "eigenproblem/band_loop.hpp"
#include "linalg/blas.hpp"
#include "linalg/eigen.hpp"

namespace lumband {

double degeneracy_tolerance(const double* w, int n) {
  double norm = 0.0;
  for (int j = 0; j < n; ++j) norm = std::max(norm, std::fabs(w[j]));
  return degeneracy_rounding * n * std::numeric_limits<double>::epsilon() * norm;
}

namespace {

// The last column (1-based) of the degenerate subspace that column c belongs to.
int subspace_end(const double* w, int n, int c, double tol) {
  while (c < n && w[c] - w[c - 1] <= tol) ++c;
  return c;
}

enum { X = 0, Y = 1, Z = 2 };

// The field h and f = Q x h of columns 1 ... m of z at every plane wave, and
// e = eta f, each component an npw x m matrix (ld npw).
class Fields {
 public:
  Fields(const VelocityProblem& pb, ConstMatView z, int m, VelocityScratch& s) : pb_(pb), npw_(pb.npw), m_(m), s_(s) {
    // Which components the polarisation has: TM h in the plane and f along
    // z, TE the other way round, the coupled problem all three.
    const bool tm = pb.jparxy == 1, te = pb.jparxy == 0;
    h_on_[X] = h_on_[Y] = !te;
    h_on_[Z] = !tm;
    f_on_[X] = f_on_[Y] = !tm;
    f_on_[Z] = !te;
    const std::size_t size = 3 * block();
    if (s.h.size() < size) s.h.resize(size);
    if (s.f.size() < size) s.f.resize(size);
    if (s.e.size() < size) s.e.resize(size);
    fill(z);
    apply_eta();
  }

  // sum_i (x x h_a) . e_b and sum_i (y x h_a) . e_b: x x h = (0, -hz, hy),
  // y x h = (hz, 0, -hx).
  double along_x(int a, int b) const { return dot(Y, a, Z, b) - dot(Z, a, Y, b); }
  double along_y(int a, int b) const { return dot(Z, a, X, b) - dot(X, a, Z, b); }

 private:
  std::size_t block() const { return static_cast<std::size_t>(npw_) * m_; }
  double* at(std::vector<double>& v, int c, int b) const {
    return v.data() + static_cast<std::size_t>(c) * block() + static_cast<std::size_t>(b - 1) * npw_;
  }
  const double* at(const std::vector<double>& v, int c, int b) const {
    return v.data() + static_cast<std::size_t>(c) * block() + static_cast<std::size_t>(b - 1) * npw_;
  }
  // sum_i h_hc(i, a) e_ec(i, b), 0 for a component the polarisation lacks
  // (e has the components of f).
  double dot(int hc, int a, int ec, int b) const {
    if (!h_on_[hc] || !f_on_[ec]) return 0.0;
    const int one = 1;
    return ddot_(&npw_, at(s_.h, hc, a), &one, at(s_.e, ec, b), &one);
  }

  void fill(ConstMatView z) {
    for (int b = 1; b <= m_; ++b) {
      double* hx = at(s_.h, X, b);
      double* hy = at(s_.h, Y, b);
      double* hz = at(s_.h, Z, b);
      double* fx = at(s_.f, X, b);
      double* fy = at(s_.f, Y, b);
      double* fz = at(s_.f, Z, b);
      const double* zb = z.col(b);
      for (int i = 1; i <= npw_; ++i) {
        const WaveTerms& wv = pb_.waves[static_cast<std::size_t>(i)];
        const int r = i - 1;
        if (pb_.jparxy == 1) {
          // h = z (z x q/|q|): the in-plane H of E along z.
          const double ux = wv.qmod > 0 ? wv.qx / wv.qmod : 0.0, uy = wv.qmod > 0 ? wv.qy / wv.qmod : 0.0;
          hx[r] = -uy * zb[r];
          hy[r] = ux * zb[r];
          fz[r] = wv.qmod * zb[r];
        } else if (pb_.jparxy == 0) {
          hz[r] = zb[r];
          fx[r] = wv.qy * zb[r];
          fy[r] = -wv.qx * zb[r];
        } else {
          const double z1 = zb[2 * r], z2 = zb[2 * r + 1];
          hx[r] = z1 * wv.e1[0] + z2 * wv.e2[0];
          hy[r] = z1 * wv.e1[1] + z2 * wv.e2[1];
          hz[r] = z1 * wv.e1[2] + z2 * wv.e2[2];
          fx[r] = wv.Qmod * (z1 * wv.e2[0] - z2 * wv.e1[0]);
          fy[r] = wv.Qmod * (z1 * wv.e2[1] - z2 * wv.e1[1]);
          fz[r] = wv.Qmod * (z1 * wv.e2[2] - z2 * wv.e1[2]);
        }
      }
    }
  }

  // e_c = sum_d eta_cd f_d for all columns at once.
  void product(ConstMatView a, int from, int to, double beta) {
    const char n = 'N';
    const double one = 1.0;
    dgemm_(&n, &n, &npw_, &m_, &npw_, &one, a.p, &a.ld, at(s_.f, from, 1), &npw_, &beta, at(s_.e, to, 1), &npw_, 1, 1);
  }
  void apply_eta() {
    if (f_on_[Z]) product(pb_.ftinv, Z, Z, 0.0);
    if (!f_on_[X]) return;
    if (pb_.eta) {
      product(pb_.eta->xx, X, X, 0.0);
      product(pb_.eta->xy, Y, X, 1.0);
      product(pb_.eta->xy, X, Y, 0.0);
      product(pb_.eta->yy, Y, Y, 1.0);
    } else {
      product(pb_.ftinv, X, X, 0.0);
      product(pb_.ftinv, Y, Y, 0.0);
    }
  }

  const VelocityProblem& pb_;
  int npw_, m_;
  VelocityScratch& s_;
  bool h_on_[3], f_on_[3];
};

// Eigenvalues (ascending) and vectors of the symmetric r x r matrix a (ld r)
// into mu and q (ld r).
void small_eigen(int r, double* a, double* mu, double* q, VelocityScratch& s) {
  if (s.fv1.size() < static_cast<std::size_t>(r)) s.fv1.resize(static_cast<std::size_t>(r));
  if (s.fv2.size() < static_cast<std::size_t>(r)) s.fv2.resize(static_cast<std::size_t>(r));
  int ierr = 0;
  rs(r, r, a, mu, 1, q, s.fv1.data(), s.fv2.data(), ierr);
}

// c = op(a) b for column-major matrices of the subspace (ld their rows).
void product(bool transpose_a, int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c,
             int ldc) {
  const char ta = transpose_a ? 'T' : 'N', tb = 'N';
  const double one = 1.0, zero = 0.0;
  dgemm_(&ta, &tb, &m, &n, &k, &one, a, &lda, b, &ldb, &zero, c, &ldc, 1, 1);
}

// The diagonal of q^T a q for the r x r matrices a and q (ld r), into d;
// aq is scratch of r x r.
void congruence_diagonal(int r, const double* a, const double* q, double* aq, double* d) {
  product(false, r, r, r, a, r, q, r, aq, r);
  const int one = 1;
  for (int j = 0; j < r; ++j) {
    const std::size_t c = static_cast<std::size_t>(j) * r;
    d[j] = ddot_(&r, q + c, &one, aq + c, &one);
  }
}

// The derivatives of the bands of one degenerate subspace of s columns (from
// column c0): the eigenvalues of t . dH within it, ascending, each band's
// derivative across t along its eigenvector; a group of equal eigenvalues
// (a degeneracy the path keeps) is resolved by the derivative across t.
// dlx, dly: d lambda / dkx, dky of columns c0 ... c0 + s - 1.
void subspace_slopes(const Fields& fl, int c0, int s, Direction t, double* dlx, double* dly, VelocityScratch& sc) {
  const std::size_t ss = static_cast<std::size_t>(s) * s;
  sc.dx.assign(4 * ss, 0.0);
  sc.dy.assign(ss, 0.0);
  if (sc.mu.size() < static_cast<std::size_t>(s)) sc.mu.resize(static_cast<std::size_t>(s));
  double* dx = sc.dx.data();
  double* dy = sc.dy.data();
  double* work = dx + ss;    // t . dH
  double* q = dx + 2 * ss;   // eigenvectors of t . dH
  double* aq = dx + 3 * ss;  // products
  double scale = 0.0;
  for (int b = 0; b < s; ++b)
    for (int a = 0; a <= b; ++a) {
      const double x = fl.along_x(c0 + a, c0 + b) + fl.along_x(c0 + b, c0 + a);
      const double y = fl.along_y(c0 + a, c0 + b) + fl.along_y(c0 + b, c0 + a);
      dx[a + b * s] = dx[b + a * s] = x;
      dy[a + b * s] = dy[b + a * s] = y;
      scale = std::max({scale, std::fabs(x), std::fabs(y)});
    }
  for (std::size_t k = 0; k < ss; ++k) work[k] = t.x * dx[k] + t.y * dy[k];
  double* mu = sc.mu.data();
  small_eigen(s, work, mu, q, sc);
  // Slopes along t that agree to the rounding of the products (relative
  // sqrt(eps) of the subspace's entries) are one slope: the perpendicular
  // derivative, diagonalised in their group, fixes their vectors.
  const double tie = std::sqrt(std::numeric_limits<double>::epsilon()) * scale;
  for (int g0 = 0; g0 < s;) {
    int g1 = g0 + 1;
    while (g1 < s && mu[g1] - mu[g1 - 1] <= tie) ++g1;
    const int r = g1 - g0;
    if (r > 1) {
      // across = g^T (n . dH) g for n = (-t.y, t.x) on the group's vectors g.
      const std::size_t sr = static_cast<std::size_t>(s) * r, rr = static_cast<std::size_t>(r) * r;
      std::vector<double> a(ss), g(sr), ag(sr), across(rr), nu(static_cast<std::size_t>(r)), rot(rr);
      for (std::size_t k = 0; k < ss; ++k) a[k] = -t.y * dx[k] + t.x * dy[k];
      const double* qg = q + static_cast<std::size_t>(g0) * s;
      std::copy(qg, qg + static_cast<std::size_t>(s) * r, g.begin());
      product(false, s, r, s, a.data(), s, g.data(), s, ag.data(), s);
      product(true, r, r, s, g.data(), s, ag.data(), s, across.data(), r);
      small_eigen(r, across.data(), nu.data(), rot.data(), sc);
      product(false, s, r, r, g.data(), s, rot.data(), r, q + static_cast<std::size_t>(g0) * s, s);
    }
    g0 = g1;
  }
  congruence_diagonal(s, dx, q, aq, dlx);
  congruence_diagonal(s, dy, q, aq, dly);
}

}  // namespace

int velocity_columns(const double* w, int n, int pair, int nkeep) {
  if (nkeep <= 0) return 0;
  return subspace_end(w, n, std::min(n, pair * nkeep), degeneracy_tolerance(w, n));
}

void group_velocities(const VelocityProblem& pb, const double* w, ConstMatView z, int n, int pair, int nkeep,
                      Direction t, double* vx, double* vy, VelocityScratch& s) {
  const int m = velocity_columns(w, n, pair, nkeep);
  if (m == 0) return;
  if (static_cast<std::size_t>(pb.npw) + 1 > pb.waves.size())
    throw std::logic_error("group_velocities: a table of fewer than npw + 1 waves");
  const Fields fields(pb, z, m, s);
  const double tol = degeneracy_tolerance(w, n);
  const double zero = zero_mode_bound(w, n);
  std::vector<double> dlx(static_cast<std::size_t>(m)), dly(static_cast<std::size_t>(m));
  for (int c0 = 1; c0 <= m;) {
    const int c1 = subspace_end(w, n, c0, tol);
    if (c1 == c0) {
      dlx[c0 - 1] = 2.0 * fields.along_x(c0, c0);
      dly[c0 - 1] = 2.0 * fields.along_y(c0, c0);
    } else {
      subspace_slopes(fields, c0, c1 - c0 + 1, t, &dlx[c0 - 1], &dly[c0 - 1], s);
    }
    c0 = c1 + 1;
  }
  const auto snap = [](double v) { return std::fabs(v) < velocity_floor ? 0.0 : v; };
  for (int j = 1; j <= nkeep; ++j) {
    const int c = (j - 1) * pair;  // one of each pair of the real form
    // A zero mode has no velocity here: its frequency is the rounding of
    // zero, and a cone's slope is not a derivative at its apex.
    if (band_frequency(w[c], 1.0, zero) <= 0.0) {
      vx[j - 1] = vy[j - 1] = 0.0;
      continue;
    }
    const double two_omega = 2.0 * std::sqrt(w[c]);
    vx[j - 1] = snap(dlx[static_cast<std::size_t>(c)] / two_omega);
    vy[j - 1] = snap(dly[static_cast<std::size_t>(c)] / two_omega);
  }
}

}  // namespace lumband
