/*
 * Prints matrices and vectors as text, ten values to a line, and thins a matrix to every second
 * row and column. The block printers copy one diagonal block, or one stretch of a vector, into a
 * local array and pass it to the full printers, which share one line format.
 */
#include "records/printers.hpp"

#include <algorithm>
#include <span>
#include <string>

#include "linalg/view.hpp"
#include "records/format.hpp"

namespace lumband {

namespace {

constexpr int deblock_ld = 2000;  // storage of the eigenproblem matrices

const Format& value_format() {
  static const Format f("(1X,10(E10.4,2X))");
  return f;
}

void put(std::FILE* out, const std::string& s) { std::fwrite(s.data(), 1, s.size(), out); }

void empty_line(std::FILE* out) { std::fputc('\n', out); }

// One line of at most ten values, each shifted and then scaled.
void value_line(const double* x, int stride, int count, double scale, double shift, std::FILE* out) {
  FmtValue row[10] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  for (int k = 0; k < count; ++k) row[k] = scale * (shift + x[static_cast<std::ptrdiff_t>(k) * stride]);
  put(out, value_format().write(std::span<const FmtValue>(row, static_cast<std::size_t>(count))));
}

}  // namespace

void wrmat(const double* a, int lda, int n, double scale, double shift, std::FILE* out) {
  // The closing slash leaves an empty line under the heading; a column number above 99 prints as
  // two asterisks.
  static const Format header("(' COLUMNS ',I2,' - ',I2,/)");
  const ConstMatView m(a, lda);
  empty_line(out);
  // For n = 25 this gives 3 blocks, the last with columns 21 to 25.
  const int nblk = (n - 1) / 10 + 1;
  for (int b = 1; b <= nblk; ++b) {
    const int j1 = 10 * (b - 1) + 1;
    const int j2 = std::min(10 * b, n);
    if (nblk > 1) put(out, header.write({j1, j2}));
    // A stride of lda steps along row i from one column to the next.
    for (int i = 1; i <= n; ++i) value_line(&m(i, j1), lda, j2 - j1 + 1, scale, shift, out);
    empty_line(out);
  }
  empty_line(out);
}

void wrvec(const double* v, int n, double scale, double shift, std::FILE* out) {
  empty_line(out);
  const int nblk = (n - 1) / 10 + 1;
  for (int b = 1; b <= nblk; ++b) {
    const int k1 = 10 * (b - 1) + 1;
    const int k2 = std::min(10 * b, n);
    // For n = 0 there is still one block, with k1 = 1 and k2 = 0, so the count is 0 and an empty
    // line is written.
    value_line(v + (k1 - 1), 1, std::max(k2 - k1 + 1, 0), scale, shift, out);
    empty_line(out);
  }
}

void wrmat2(const double* a, int lda, int nb, int ib, double scale, double shift, std::FILE* out) {
  // The local copy has room for NMAX rows and columns only.
  if (nb > NMAX) {
    static const Format msg("(' FROM MODULE WRMAT2: BLOCK DIMENSION EXCEEDS NMAX=',I2)");
    put(out, msg.write({NMAX}));
    put(out, free_form_text(" NO MATRIX WRITTEN"));
    return;
  }
  double local[NMAX * NMAX];
  const ConstMatView src(a, lda);
  const MatView dst{local, NMAX};
  // Blocks count from 1: nb = 3 and ib = 2 give off = 3, so rows and columns 4 to 6 are copied.
  const int off = (ib - 1) * nb;
  for (int j = 1; j <= nb; ++j)
    for (int i = 1; i <= nb; ++i) dst(i, j) = src(off + i, off + j);
  wrmat(local, NMAX, nb, scale, shift, out);
}

void wrvec2(const double* v, int nb, int ib, double scale, double shift, std::FILE* out) {
  if (nb > NMAX) {
    static const Format msg("(' FROM MODULE WRVEC2: BLOCK DIMENSION EXCEEDS NMAX=',I2)");
    put(out, msg.write({NMAX}));
    put(out, free_form_text(" NO VECTOR WRITTEN"));
    return;
  }
  double local[NMAX];
  const int off = (ib - 1) * nb;
  for (int k = 0; k < nb; ++k) local[k] = v[off + k];
  wrvec(local, nb, scale, shift, out);
}

void deblock(const double* a, int n, double* b, int mode) {
  // With any other mode b is left untouched.
  if (mode != 1 && mode != 2) return;
  const ConstMatView src(a, deblock_ld);
  const MatView dst{b, deblock_ld};
  // Mode 1 keeps the even-numbered rows and columns, mode 2 the odd ones.
  const int lag = mode == 1 ? 0 : 1;
  // For n = 2, mode 1 reads rows 2 and 4, mode 2 rows 1 and 3; 2n must therefore stay within the
  // leading dimension.
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) dst(i, j) = src(2 * i - lag, 2 * j - lag);
}

}  // namespace lumband
